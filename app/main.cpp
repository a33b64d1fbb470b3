#include "app/kelmir_app.hpp"

int main(int argc, char** argv) { return kelmir::CKelmirApp().Run(argc, argv); }
