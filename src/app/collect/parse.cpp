// The command line read by getopt_long as the option table says (see options.h): each
// option's handler in turn, then the checks of what goes together.

#include <getopt.h>

#include "app/collect/options.h"
#include "app/language.h"

namespace ovrindle {
namespace {

// The long option just read, without its value: getopt_long has moved past it.
std::string OptionName(char** argv, int next) {
  const std::string given = next > 0 ? argv[next - 1] : "";
  return given.substr(0, given.find('='));
}

unsigned ModeBit(Mode mode) {
  switch (mode) {
    case Mode::Collect:
      return kInCollect;
    case Mode::Resume:
      return kInResume;
    case Mode::History:
      return kInHistory;
    case Mode::ExportRun:
      return kInExportRun;
    case Mode::Task:
      return kInTask;
    case Mode::Tasks:
      return kInTasks;
    case Mode::SaveTask:
      return kInSaveTask;
    case Mode::DeleteTask:
      return kInDeleteTask;
    case Mode::RunDue:
      return kInRunDue;
  }
  return 0;
}

// The refusal of an option that does not go with a mode: which ones do.
std::string AloneText(const OptionSpec& mode_option) {
  std::vector<std::string> names;
  for (const OptionSpec& entry : CommandOptions())
    if (entry.kind == OptionKind::Setting && (entry.modes & mode_option.modes) != 0)
      names.push_back(std::string("--") + entry.name);
  // (An empty message would be looked up as the catalogue's header.)
  const char* note = *mode_option.alone_note != '\0' ? _(mode_option.alone_note) : "";
  if (names.empty()) return MessageText(_("--%s: give it alone%s"), mode_option.name, note);
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    // TRANSLATORS: between the names of a list of options, "--a, --b and --c".
    if (i > 0) list += i + 1 == names.size() ? _(" and ") : _(", ");
    list += names[i];
  }
  return MessageText(P_("--%s: only %s goes with it%s", "--%s: only %s go with it%s", names.size()),
                     mode_option.name, list.c_str(), note);
}

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv) {
  const std::vector<OptionSpec>& table_options = CommandOptions();
  constexpr int kFirstId = 256;  // past every short option's character
  std::vector<option> long_options;
  for (size_t i = 0; i < table_options.size(); ++i)
    long_options.push_back({table_options[i].name,
                            table_options[i].takes_value ? required_argument : no_argument, nullptr,
                            kFirstId + static_cast<int>(i)});
  long_options.push_back({nullptr, 0, nullptr, 0});

  Options o;
  o.settings = SettingsFromEnvironment();
  std::vector<const OptionSpec*> given;
  opterr = 0;
  optind = 0;  // parsed afresh: a resumed run's own options come after the command's
  int id = 0;
  while ((id = getopt_long(argc, argv, ":", long_options.data(), nullptr)) != -1) {
    if (id >= kFirstId && id < kFirstId + static_cast<int>(table_options.size())) {
      const OptionSpec& entry = table_options[static_cast<size_t>(id - kFirstId)];
      given.push_back(&entry);
      o.given.emplace_back(static_cast<size_t>(id - kFirstId), optarg ? optarg : "");
      if (entry.handle(optarg ? optarg : "", o) == Handled::Done) return std::nullopt;
    } else if (optopt >= kFirstId && optopt < kFirstId + static_cast<int>(table_options.size())) {
      // A known long option without its value, or with one it does not take. getopt_long
      // tells the two apart by its answer in one system's library and not in another's
      // (mingw-w64 answers ':' for both): the table says which it is.
      const OptionSpec& entry = table_options[static_cast<size_t>(optopt - kFirstId)];
      throw UsageError{MessageText(entry.takes_value
                                       ? _("%s: this option needs a value")
                                       : _("%s: this option takes no value (see --help)"),
                                   OptionName(argv, optind).c_str())};
    } else {
      const std::string option =
          optopt != 0 ? std::string("-") + static_cast<char>(optopt) : OptionName(argv, optind);
      throw UsageError{MessageText(_("%s: unknown option (see --help)"), option.c_str())};
    }
  }
  // One mode at a time: a second one would silently replace the first.
  const OptionSpec* first_mode = nullptr;
  for (const OptionSpec* entry : given) {
    if (entry->kind != OptionKind::Mode) continue;
    if (first_mode && first_mode != entry)
      throw UsageError{
          MessageText(_("--%s and --%s: give only one of them"), first_mode->name, entry->name)};
    first_mode = entry;
  }
  // --resume RUN: the run's number may follow as an argument of its own.
  if (o.mode == Mode::Resume && optind == argc - 1) o.run_id = RunId("resume", argv[optind++]);
  if (optind < argc) throw UsageError{MessageText(_("unexpected argument \"%s\""), argv[optind])};
  if (o.mode == Mode::Collect) {
    // A task's own setting without its mode (--at without --save-task): said, not ignored.
    for (const OptionSpec* entry : given) {
      if (entry->kind != OptionKind::Setting || (entry->modes & kInCollect) != 0) continue;
      std::string with;
      for (const OptionSpec& mode : CommandOptions())
        if (mode.kind == OptionKind::Mode && (mode.modes & entry->modes) != 0)
          // TRANSLATORS: between two options, "--save-task or --task".
          with += (with.empty() ? "--" : std::string(_(" or ")) + "--") + mode.name;
      throw UsageError{MessageText(_("--%s: only with %s"), entry->name, with.c_str())};
    }
  }
  if (o.mode != Mode::Collect) {
    const OptionSpec* mode_option = nullptr;
    for (const OptionSpec* entry : given)
      if (entry->kind == OptionKind::Mode && (entry->modes & ModeBit(o.mode)) != 0)
        mode_option = entry;
    for (const OptionSpec* entry : given)
      if (entry->kind == OptionKind::Setting && (entry->modes & ModeBit(o.mode)) == 0)
        throw UsageError{AloneText(*mode_option)};
  }
  if ((o.mode == Mode::Collect || o.mode == Mode::SaveTask) && o.criteria.Pid.empty())
    throw UsageError{_("--pid: your affiliate PID is required")};
  if (o.only_new && !o.library)
    throw UsageError{_("--only-new and --since need the product library (not --no-library)")};
  if (o.only_drops && !o.library)
    throw UsageError{_("--only-drops needs the product library (not --no-library)")};
  // (A task writes its post beside its export: the template is its own.)
  if (!o.post_template.empty() && o.post.empty() && o.mode == Mode::Collect)
    throw UsageError{_("--template and --template-file go with --post")};
  if (auto error = CheckSettings(o.settings)) throw UsageError{*error};
  return o;
}

}  // namespace ovrindle
