#pragma once
// The bash completion script of kelmir-cli, made from the command table so that it offers what
// the tool takes.

#include <string>

namespace kelmir::cli {

std::string BashCompletion();

}  // namespace kelmir::cli
