// peltool's commands over project files: build (text to binary), dump (binary to text), info (what a block
// holds and anything malformed in it) and fuse (a stand-alone player with the project inside). The
// executable's main only forwards to RunPeltool, so tests run the commands in-process. Single-threaded.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace pel {

// Runs one command line (args without the program name). Output goes to `out`, messages to `err`.
// Returns the exit status: 0 on success, 1 for bad input or a failed command, 2 for a usage error.
int RunPeltool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A command that another tools library adds (the class reference, say): its name, one line for the
// command list, its --help text, and what it does with the positional arguments and -o.
struct TPeltoolCommand {
  std::string Name;
  std::string Summary;  // "classes                               every class of the format ..."
  std::string Help;
  std::function<int(const std::vector<std::string>& positional, const std::string& output, std::ostream& out,
                    std::ostream& err)>
      Run;
};
void RegisterPeltoolCommand(TPeltoolCommand command);

// Reads a whole file; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace pel
