#pragma once
// The application object: starts the toolkit, runs the main window modally and ends with it.

namespace kelmir {

class CKelmirApp {
 public:
  // argc and argv as main received them; the toolkit keeps a reference to argc.
  int Run(int& argc, char** argv);
};

}  // namespace kelmir
