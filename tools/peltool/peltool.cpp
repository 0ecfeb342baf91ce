/*
 * Implements the peltool command line: building, dumping, inspecting and fusing binary projects,
 * plus commands registered from elsewhere. RunPeltool picks the command, has Parse split the
 * remaining arguments and hands them to a handler whose result becomes the exit status: 0 for
 * success, 1 for a failed operation, 2 for wrong usage. Build turns text into a component tree and
 * then a block; Dump and Info go from the block back to a tree; Fuse checks the block but stores
 * its original bytes in a player. Registered commands live in one list shared by the usage text
 * and the dispatcher, so they must be added before RunPeltool is called.
 */
#include "tools/peltool/peltool.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <unordered_map>

#include "framework/reader.h"
#include "framework/registry.h"
#include "framework/writer.h"
#include "platform/platform.h"
#include "tools/peltool/pe_resources.h"
#include "tools/peltool/text_format.h"
#include "vm/code_check.h"

namespace pel {

namespace {

// UsageText looks for the newline followed by Run "peltool in this text and inserts the registered
// commands there. The closing line must keep that beginning: without it the search gives npos, and
// the second substr call throws.
const char kUsage[] =
    "Usage: peltool COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  build SRC.json -o OUT.dat            text project to binary project\n"
    "  dump IN.dat [-o FILE]                binary project to text (standard output unless -o)\n"
    "  info IN.dat                          class counts, stream sizes and anything malformed\n"
    "  fuse IN.dat -o GAME [--player PATH]  a stand-alone player with the project inside\n"
    "\n"
    "Run \"peltool COMMAND --help\" for the details of a command.\n";

const char kBuildHelp[] =
    "Usage: peltool build SRC.json -o OUT.dat\n"
    "\n"
    "Reads the text form of a project (JSON with comments: one object per component, \"class\" its class\n"
    "name, properties by name, \"id\" labels and \"@name\" references) and writes the binary project.\n"
    "Script text in code lists (and a library's \"Source\", or {\"file\": \"x.pel\"}) is compiled into\n"
    "code lists, and every code list is checked. Errors name FILE:LINE:COLUMN, write nothing and exit\n"
    "with status 1. See docs/authoring.md.\n";

const char kDumpHelp[] =
    "Usage: peltool dump IN.dat [-o FILE]\n"
    "\n"
    "Writes the text form of a binary project to standard output, or to FILE. \"peltool build\" of the\n"
    "text gives the same bytes again.\n";

const char kInfoHelp[] =
    "Usage: peltool info IN.dat\n"
    "\n"
    "Prints the block's size, the 14 value stream sizes with how much of each the tree uses, the number\n"
    "of components of each class, and anything malformed. A damaged block exits with status 1.\n";

const char kFuseHelp[] =
    "Usage: peltool fuse IN.dat -o GAME [--player PATH] [--append]\n"
    "\n"
    "Writes GAME: a copy of the player executable (PATH, by default the pelpak beside peltool) that runs\n"
    "the project without any file beside it. A Windows player (pelpak.exe) gets the project as its data\n"
    "resource 42, and keeps every resource it has; any other player (the Linux pelpak) gets the project\n"
    "appended. A player that already carries a project gets the new one in its place.\n"
    "\n"
    "  --append   append the project to a Windows player too (taking out any resource 42 it carries)\n";

// An empty output or player means that the option was not given; the handlers decide whether that
// is wrong usage or selects a default.
struct Arguments {
  std::vector<std::string> positional;
  std::string output;
  std::string player;
  bool help = false;
  bool append = false;
  std::string error;
};

// Starts at index 1 because args[0] is the command. For example, {"fuse", "a.dat", "-o", "game"}
// gives one positional, "a.dat", and the output "game".
Arguments Parse(const std::vector<std::string>& args) {
  Arguments a;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument whatever it looks like and moves i past it, so the loop does not see
    // it again: "-o --append" sets the output to "--append". As the last argument, an option
    // leaves its target alone and sets the error.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        a.error = arg + " needs a value";
      } else {
        into = args[++i];
      }
    };
    if (arg == "--help" || arg == "-h") {
      a.help = true;
    } else if (arg == "-o" || arg == "--output") {
      value(a.output);
    } else if (arg == "--player") {
      value(a.player);
    } else if (arg == "--append") {
      // Accepted here for every command; RunPeltool turns it down for all but fuse.
      a.append = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // The size test lets a lone "-" through as a positional argument.
      a.error = "unknown option " + arg;
    } else {
      a.positional.push_back(arg);
    }
    // Stops at the first error but keeps what was already parsed. Since RunPeltool looks at help
    // before the error, "--help --bogus" prints the help while "--bogus --help" reports the
    // unknown option.
    if (!a.error.empty()) break;
  }
  return a;
}

// Replaces the whole content of an existing file. A failure during the write can therefore leave a
// shortened file behind.
bool WriteFileBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // The flush pushes buffered bytes out before the state is tested; otherwise a full disk might
  // show only in the destructor, where nobody would see it.
  return static_cast<bool>(file.flush());
}

// "a/b.json" gives "a", "/b.json" keeps the root as "/", and a bare "b.json" gives an empty
// string.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// Reads a binary project; on failure reports to `err` and returns null.
TPelComponent* LoadBlock(const std::string& path, std::vector<uint8_t>& bytes, std::ostream& err,
                         bool keepRefIds) {
  if (!ReadFileBytes(path, bytes)) {
    err << "peltool: cannot read " << path << "\n";
    return nullptr;
  }
  std::string error;
  // The caller owns the returned tree and also keeps the raw bytes: Fuse stores those bytes and
  // needs the tree only as proof that they can be read.
  TPelComponent* root = ReadProjectBlock(bytes.data(), bytes.size(), &error, keepRefIds);
  if (!root) err << "peltool: " << path << ": damaged project: " << error << "\n";
  return root;
}

// Every code list of the tree, written or compiled, goes through the player's code checker; each problem
// is reported at the instruction's object in the document (a compiled one at its script text).
bool CheckAllCodeLists(TPelComponent* c, const std::string& file,
                       const std::unordered_map<const TPelComponent*, TJsonPos>& positions,
                       std::ostream& err) {
  // Problems clear this flag without ending the walk, so one run reports every problem in the
  // tree.
  bool ok = true;
  TPelPropertyList* props = c->Properties();
  for (int32_t i = 0; i < props->Count; ++i) {
    const TPelProperty* p = props->Get(i);
    // Only the two list types hold child components, so skipping the rest still reaches the whole
    // tree below c, apart from transient properties.
    if (p->Transient || (p->PropertyType != ptComponentList && p->PropertyType != ptExpression)) continue;
    TPelComponentList* list = GetProperty(c, p).List;
    // Only expression lists are checked as code. A plain component list is just walked, as code
    // lists may sit deeper inside its components.
    if (p->PropertyType == ptExpression && list->Count > 0) {
      for (const TCodeProblem& problem : CheckCodeList(list)) {
        // A problem whose index lies outside the list, such as -1 or Count, has no instruction to
        // point at and is reported at the component that owns the list.
        const TPelComponent* at =
            problem.Index >= 0 && problem.Index < list->Count ? list->GetComponent(problem.Index) : c;
        TTextError report;
        report.File = file;
        // A component without a recorded position leaves Pos at its default, and the message is
        // still printed.
        if (auto found = positions.find(at); found != positions.end()) report.Pos = found->second;
        report.Message = DescribeCodeList(list) + ", instruction " + std::to_string(problem.Index) + ": " +
                         problem.Message;
        err << report.ToString() << "\n";
        ok = false;
      }
    }
    // Descends into the instructions of code lists as well, so a list nested inside an instruction
    // gets its own check.
    for (int32_t k = 0; k < list->Count; ++k) {
      if (!CheckAllCodeLists(list->GetComponent(k), file, positions, err)) ok = false;
    }
  }
  return ok;
}

// Every check comes before the only write, so a project that fails one leaves an existing output
// file as it was.
int Build(const Arguments& a, std::ostream& err) {
  if (a.positional.size() != 1 || a.output.empty()) {
    err << kBuildHelp;
    return 2;
  }
  const std::string& source = a.positional[0];
  std::vector<uint8_t> text;
  if (!ReadFileBytes(source, text)) {
    err << "peltool: cannot read " << source << "\n";
    return 1;
  }
  TBuildOptions options;
  options.FileName = source;
  options.BaseDirectory = DirectoryOf(source);
  // Keyed by the addresses of components in the tree, so the entries mean something only while
  // root is alive.
  std::unordered_map<const TPelComponent*, TJsonPos> positions;
  options.Positions = &positions;
  TTextError error;
  std::unique_ptr<TPelComponent> root(
      BuildProjectTreeFromText(std::string(text.begin(), text.end()), options, error));
  if (!root) {
    err << error.ToString() << "\n";
    return 1;
  }
  if (!CheckAllCodeLists(root.get(), source, positions, err)) return 1;
  std::vector<uint8_t> block;
  std::string writeError;
  if (!TPelBinaryWriter().Write(root.get(), block, &writeError)) {
    err << source << ": the project cannot be stored: " << writeError << "\n";
    return 1;
  }
  // Read the block back as the player would, so that values a component refuses when it is loaded are
  // reported now rather than when the project is run.
  std::string readError;
  // This second tree serves only as a test and is dropped; the bytes written below are those of
  // block.
  std::unique_ptr<TPelComponent> check(ReadProjectBlock(block.data(), block.size(), &readError));
  if (!check) {
    err << source << ": the player would refuse this project: " << readError << "\n";
    return 1;
  }
  if (!WriteFileBytes(a.output, block.data(), block.size())) {
    err << "peltool: cannot write " << a.output << "\n";
    return 1;
  }
  return 0;
}

int Dump(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.positional.size() != 1) {
    err << kDumpHelp;
    return 2;
  }
  std::vector<uint8_t> bytes;
  std::unique_ptr<TPelComponent> root(LoadBlock(a.positional[0], bytes, err, /*keepRefIds=*/true));
  if (!root) return 1;
  const std::string text = WriteJson(DumpProjectTree(root.get()));
  // A failed write to out is not noticed here; RunPeltool tests the stream after the command
  // returns.
  if (a.output.empty()) {
    out << text;
    return 0;
  }
  if (!WriteFileBytes(a.output, text.data(), text.size())) {
    err << "peltool: cannot write " << a.output << "\n";
    return 1;
  }
  return 0;
}

// Totals for one tree. The map is ordered, so Info prints the classes by ascending class id.
struct TreeCounts {
  int components = 0;
  int references = 0;
  int deepest = 0;
  std::map<int, int> byClass;

  // Adds c and everything below it to the totals. The root is passed depth 1, so a root holding a
  // child that holds another child ends with components 3 and deepest 3.
  void Count(TPelComponent* c, int depth) {
    ++components;
    deepest = std::max(deepest, depth);
    ++byClass[c->ClassInfo()->ClassId];
    TPelPropertyList* props = c->Properties();
    for (int32_t i = 0; i < props->Count; ++i) {
      const TPelProperty* p = props->Get(i);
      if (p->Transient) continue;
      const TPropValue v = GetProperty(c, p);
      // References are counted but not followed. A component is thus counted where a list holds it
      // and not again where something points to it, and references that form a circle cannot make
      // the walk endless.
      if (p->PropertyType == ptComponentRef && v.Component) ++references;
      if (p->PropertyType != ptComponentList && p->PropertyType != ptExpression) continue;
      for (int32_t k = 0; k < v.List->Count; ++k) Count(v.List->GetComponent(k), depth + 1);
    }
  }
};

// Separates damage from oddities: a layout or tree that cannot be read gives status 1, while a
// readable tree with entries in malformed still gives 0.
int Info(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.positional.size() != 1) {
    err << kInfoHelp;
    return 2;
  }
  const std::string& path = a.positional[0];
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) {
    err << "peltool: cannot read " << path << "\n";
    return 1;
  }
  out << path << ": " << bytes.size() << " bytes\n";
  TBlockLayout layout;
  std::string layoutError;
  if (!ParseBlockLayout(bytes.data(), bytes.size(), layout, &layoutError)) {
    out << "malformed: " << layoutError << "\n";
    err << "peltool: " << path << ": damaged project: " << layoutError << "\n";
    return 1;
  }

  // The reader works through this stream over the memory of bytes, so both must stay in place
  // while reader is used.
  std::unique_ptr<TPelInputStream> stream(TPelInputStream::OpenMemory(bytes.data(), layout.BlockSize));
  TPelBinaryReader reader(stream.get());
  reader.KeepRefIds = true;
  // A null root is not reported yet: the stream table is printed first, without the "read"
  // figures, so that a damaged block still shows its layout.
  std::unique_ptr<TPelComponent> root(reader.Read());

  std::vector<std::string> malformed;
  char line[160];
  std::snprintf(line, sizeof line, "main stream: %u bytes at 0", layout.MainSize);
  out << line;
  if (root) out << ", " << reader.MainUsed() << " read";
  out << "\nvalue streams:\n";
  for (int type = 0; type < 14; ++type) {
    std::snprintf(line, sizeof line, "  %2d %-16s %10d bytes", type, PropertyTypeName(type),
                  layout.Sizes[type]);
    out << line;
    if (layout.StreamSize[type] > 0) {
      out << " at " << layout.StreamStart[type];
      if (root) out << ", " << reader.StreamUsed(type) << " read";
    }
    out << "\n";
    const bool listType = type == ptComponentList || type == ptExpression;
    // The list types have no value stream, so a size other than 0 is noted here, and the
    // unread-bytes test below leaves them out.
    if (listType && layout.Sizes[type] != 0) {
      malformed.push_back(std::string("the size entry of ") + PropertyTypeName(type) + " is " +
                          std::to_string(layout.Sizes[type]) + "; it has no stream and should be 0");
    }
    // With a stream of 120 bytes of which the reader used 100, the note says that 20 bytes are
    // never read. Without a tree the used count would prove nothing, hence the test of root.
    if (root && !listType && reader.StreamUsed(type) < layout.StreamSize[type]) {
      malformed.push_back(std::to_string(layout.StreamSize[type] - reader.StreamUsed(type)) +
                          " bytes of the " + PropertyTypeName(type) + " stream are never read");
    }
  }
  // In a block of 1000 bytes the last four must hold 996.
  if (layout.StoredLength != layout.BlockSize - 4) {
    malformed.push_back("the last four bytes hold " + std::to_string(layout.StoredLength) +
                        ", not the block length minus 4 (" + std::to_string(layout.BlockSize - 4) + ")");
  }
  if (!root) {
    out << "malformed: " << reader.Error() << "\n";
    err << "peltool: " << path << ": damaged project: " << reader.Error() << "\n";
    return 1;
  }
  // The subtraction is reached only when MainUsed is the smaller value, so it cannot wrap around.
  if (reader.MainUsed() < layout.MainSize) {
    malformed.push_back(std::to_string(layout.MainSize - reader.MainUsed()) +
                        " bytes of the main stream after the tree are never read");
  }

  if (reader.StoredDefaults > 0) {
    malformed.push_back(
        std::to_string(reader.StoredDefaults) +
        " stored values equal their default; a rebuild leaves them out, so dump and build do not "
        "give these bytes back");
  }

  // Whatever else keeps the tree from writing back to these bytes (bits past the last presence bit, a text
  // byte that reads as its terminator) goes unseen by the reader: writing the tree again shows it.
  if (malformed.empty()) {
    std::vector<uint8_t> rebuilt;
    std::string writeError;
    if (!TPelBinaryWriter().Write(root.get(), rebuilt, &writeError)) {
      malformed.push_back("the tree cannot be written back: " + writeError);
    } else if (rebuilt != bytes) {
      // Ends at the first differing byte, or at the shorter length when one block is the beginning
      // of the other.
      size_t at = 0;
      while (at < rebuilt.size() && at < bytes.size() && rebuilt[at] == bytes[at]) ++at;
      malformed.push_back("the tree writes back to other bytes (the first difference is at byte " +
                          std::to_string(at) + "), so dump and build do not give this block back");
    }
  }

  TreeCounts counts;
  counts.Count(root.get(), 1);
  out << "components: " << counts.components << " (references " << counts.references << ", nesting depth "
      << counts.deepest << ")\n";
  out << "classes:\n";
  for (const auto& [id, count] : counts.byClass) {
    std::snprintf(line, sizeof line, "  %3d %-28s %8d", id,
                  TPelComponentManager::Instance().InfoForId(id)->ClassName, count);
    out << line << "\n";
  }
  if (malformed.empty()) {
    out << "malformed: nothing\n";
  } else {
    for (const std::string& m : malformed) out << "malformed: " << m << "\n";
  }
  return 0;
}

// The player beside peltool: pelpak, or pelpak.exe where there is no pelpak (the Windows build).
std::string DefaultPlayer() {
  // Joined without a separator, so GetExeDirectory has to return a path that ends in one.
  const std::string plain = GetExeDirectory() + "pelpak";
  std::error_code error;
  // The overloads taking an error_code return false instead of throwing when the path cannot be
  // examined.
  if (!std::filesystem::exists(plain, error) && std::filesystem::exists(plain + ".exe", error))
    return plain + ".exe";
  // Returned even when neither file exists; Fuse then names this path in its error.
  return plain;
}

// A Windows player takes the project as resource 42 (or appended, when asked), any other player appended;
// in place of any project it already carries either way.
bool FusePlayer(std::vector<uint8_t> player, const std::vector<uint8_t>& project, bool windows, bool append,
                const std::string& output, std::string& error) {
  // An appended project is cut off first, so the resource step works on the bare player and fusing
  // twice does not stack two projects.
  player.resize(SizeWithoutPayload(player));
  // With append, the empty project makes this call only remove resource 42, so the appended copy
  // is the one project left. It has to come before AppendPayload, because it rewrites the
  // executable and the payload belongs at the very end.
  if (windows && !SetProjectResource(player, append ? std::vector<uint8_t>() : project, &error)) return false;
  if (!windows || append) AppendPayload(player, project);
  return WriteExecutableFile(output, player, &error);
}

int Fuse(const Arguments& a, std::ostream& err) {
  if (a.positional.size() != 1 || a.output.empty()) {
    err << kFuseHelp;
    return 2;
  }
  std::vector<uint8_t> bytes;
  std::unique_ptr<TPelComponent> root(LoadBlock(a.positional[0], bytes, err, false));
  if (!root) return 1;
  const std::string player = a.player.empty() ? DefaultPlayer() : a.player;
  std::vector<uint8_t> playerBytes;
  std::error_code code;
  // The type is tested first, so a directory or a missing path ends in this message.
  if (!std::filesystem::is_regular_file(player, code) || !ReadFileBytes(player, playerBytes)) {
    err << "peltool: fuse: cannot read the player " << player << "\n";
    return 1;
  }
  std::string error;
  // Determined before the call below, which moves playerBytes away, and needed again afterwards
  // for the error message.
  const bool windows = LooksLikeWindowsExecutable(playerBytes);
  if (!FusePlayer(std::move(playerBytes), bytes, windows, a.append, a.output, error)) {
    // A Windows player's own damage is named with the player; a failed write names its file itself.
    err << "peltool: fuse: " << (windows ? player + ": " : "") << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

// Leaves bytes untouched on failure, since the data is gathered in a local vector and swapped in
// only at the end. An empty file is a success and gives an empty vector.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  // stdio rather than a file stream: a read that fails (a directory opens, then cannot be read) must be
  // an error, while the stream's buffer throws out of the iterator that reads it.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.insert(data.end(), buffer, buffer + n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and must
  // be asked before the file is closed.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  if (ok) bytes.swap(data);
  return ok;
}

namespace {

// The list is created on first use, so a static initialiser in another source file can register a
// command whatever order the initialisers run in.
std::vector<TPeltoolCommand>& ExtraCommands() {
  static std::vector<TPeltoolCommand> commands;
  return commands;
}

// The built-in command list, then the registered ones, before the closing line.
std::string UsageText() {
  std::string usage = kUsage;
  // The match begins at the empty line's newline, so the registered commands follow directly after
  // the last built-in one and the empty line stays below them.
  const size_t end = usage.find("\nRun \"peltool");
  std::string extra;
  for (const TPeltoolCommand& c : ExtraCommands()) extra += "  " + c.Summary + "\n";
  return usage.substr(0, end) + extra + usage.substr(end);
}

}  // namespace

void RegisterPeltoolCommand(TPeltoolCommand command) {
  ExtraCommands().push_back(std::move(command));
}

int RunPeltool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Asking for help prints the usage to out with status 0; giving no arguments at all is wrong
  // usage, so the same text goes to err with status 2.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? err : out) << UsageText();
    return args.empty() ? 2 : 0;
  }
  const std::string& command = args[0];
  const char* help = command == "build"  ? kBuildHelp
                     : command == "dump" ? kDumpHelp
                     : command == "info" ? kInfoHelp
                     : command == "fuse" ? kFuseHelp
                                         : nullptr;
  // Points into the registered list, so no command may be registered until Run has returned: a
  // growing vector would move the element.
  const TPeltoolCommand* extra = nullptr;
  for (const TPeltoolCommand& c : ExtraCommands()) {
    // The loop does not stop at a match, so of two commands with the same name the one registered
    // last is used.
    if (c.Name == command) extra = &c;
  }
  // A registered command also takes the place of a built-in one of the same name, both for its
  // help and in the dispatch below.
  if (extra) help = extra->Help.c_str();
  if (!help) {
    err << "peltool: unknown command " << command << "\n\n" << UsageText();
    return 2;
  }
  const Arguments a = Parse(args);
  if (a.help) {
    out << help;
    return 0;
  }
  if (!a.error.empty() || (a.append && command != "fuse")) {
    err << "peltool " << command << ": " << (a.error.empty() ? "unknown option --append" : a.error) << "\n\n"
        << help;
    return 2;
  }
  int status = 0;
  if (extra) {
    status = extra->Run(a.positional, a.output, out, err);
  } else if (command == "build") {
    status = Build(a, err);
  } else if (command == "dump") {
    status = Dump(a, out, err);
  } else if (command == "info") {
    status = Info(a, out, err);
  } else {
    // Only fuse can get here, as unknown commands have already returned; a new built-in command
    // needs its own branch above as well as a help text.
    status = Fuse(a, err);
  }
  // A dump or report that did not reach its reader (a full disk, a closed pipe) is a failure.
  out.flush();
  // A command that already failed keeps its own status and message.
  if (!out && status == 0) {
    err << "peltool " << command << ": cannot write the output\n";
    status = 1;
  }
  return status;
}

}  // namespace pel
