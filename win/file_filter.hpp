#pragma once
// A file dialog's filter as the catalog gives it for both toolkits ("Name (*.a *.b);;All (*)")
// in the form the Windows file dialogs take: each name, then its patterns separated by ';', each
// ended by a NUL, and one more NUL at the end.

#include <string>

namespace kelmir {

std::wstring WindowsFileFilter(const std::wstring& filters);

}  // namespace kelmir
