// truco-api: sends one backend command and prints its result (see ApiTool.h).
#include <iostream>
#include <string>
#include <vector>

#include "cli/truco_api/ApiTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return truco::api::RunApiTool(arguments, std::cout, std::cerr);
}
