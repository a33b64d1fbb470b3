#pragma once
// What assistive technologies read of the window beyond Qt's defaults: the main window is a
// window, not a dialog, and the elapsed time keeps a stable name with the time as its value,
// which they hear change.

#include <QString>

class QLabel;

namespace kelmir {

// The object name of the label whose text is its value.
inline const QString kValueLabelName = QStringLiteral("timeLabel");

// Installs, once per process, the interfaces for the window and that label.
void InstallAccessibleInterfaces();

// Shows text in that label and tells assistive technologies that its value changed.
void ShowValue(QLabel& label, const QString& text);

}  // namespace kelmir
