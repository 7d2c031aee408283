// Application paths and PercentExpansion over section 0 of the environment table.
//
// PercentExpansion works in rounds: each round takes the first name between two "%" (plain
// search) and replaces every occurrence of it, "%" included, by its value. A value may itself
// hold "%" names, which later rounds expand; the number of rounds is bounded so that a value
// naming itself ends with an error instead of running for ever. The scratch texts of a round are
// released before the next, so the string area holds one text per round at most.
#include "config/app_paths.h"

#include "config/command_line.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "platform/paths.h"

namespace zuda {
namespace {

constexpr StrVal kDataFolder = Lit("\\My Documents");
constexpr StrVal kHelpFolder = Lit("Help");
constexpr StrVal kBackupFolder = Lit("\\Backup\\Velto\\Backups");

// The names that stand for items of section 0, in the order of kItemNameSources.
constexpr StrVal kItemNames =
    Lit("COMMANDLINE,APNAME,APDESCRIP,LANGMODULE,DOCPATH,DATAPATH,HELPPATH,DATABASE_HOST,"
        "DATABASE_DBNAME,DATABASE_USER,DATABASE_PASSW");
constexpr uint16_t kFirstDatabaseName = 8;
constexpr uint16_t kItemNameSources[] = {env::kCmdLine,    env::kApName,  env::kApDesc,
                                         env::kLangModule, env::kDocPath, env::kDataPath,
                                         env::kHelpPath};

// More rounds than any real file name needs.
constexpr uint16_t kMaxRounds = 128;

StrVal runtimeItem(uint16_t item) noexcept { return EnvRead(env::kRuntime, item); }

// The program's own path: the first word of the command line. A quoted first word is taken
// whole; an unquoted one runs to the first option (" /"), so that a path with blanks that the
// platform did not quote ("\Program Files\App\prog.exe /APNAME:X") still reads whole.
StrVal programPath(StrVal line) noexcept {
  line = TrimBlanks(line, kTrimBoth);
  if (line.length != 0 && (line[0] == '\'' || line[0] == '"')) {
    return Unquote(TrimBlanks(Item(line, ' ', 1), kTrimBoth));
  }
  const uint16_t option = FindText(line, Lit(" /"), true);
  if (option != kNotFound) line.length = option;
  return TrimBlanks(line, kTrimBoth);
}

// Item k (1-based) of the database list (0, 11), fitted by ItemTrim. Pushed.
StrVal databaseItem(uint16_t k) noexcept {
  return ItemTrim(Item(runtimeItem(env::kDatabase), ',', k));
}

bool isPlatformEnvName(StrVal name) noexcept {
  if (ItemIndex(kPlatformEnvNames, name, ',') != 0) return true;
  AreaFrame frame;
  const StrVal names = CaseConvert(kPlatformEnvNames, kToLower);
  const StrVal lower = CaseConvert(name, kToLower);
  return !names.IsError() && !lower.IsError() && ItemIndex(names, lower, ',') != 0;
}

// The platform's value of an environment name: none of them exist on this platform.
StrVal platformEnvValue(StrVal) noexcept { return kEmptyText; }

// The value a %NAME% stands for (a view, or pushed).
StrVal nameValue(StrVal name) noexcept {
  if (const uint16_t k = ItemIndex(kAppPathList, name, ',')) return ApplicationPath(k);
  if (isPlatformEnvName(name)) return platformEnvValue(name);
  const uint16_t k = ItemIndex(kItemNames, name, ',');
  if (k == 0) return kEmptyText;
  if (k >= kFirstDatabaseName)
    return databaseItem(static_cast<uint16_t>(k - kFirstDatabaseName + 1));
  StrVal value = runtimeItem(kItemNameSources[k - 1]);
  if (kItemNameSources[k - 1] == env::kApName && value.length > 2) value.length = 2;  // prefix
  return value;
}

// The first name between two "%" (possibly empty); false when there is no pair.
bool firstName(StrVal text, StrVal* name) noexcept {
  const uint16_t open = FindChar(text, 0, '%', true);
  if (open == kNotFound) return false;
  const uint16_t close = FindChar(text, static_cast<uint16_t>(open + 1), '%', true);
  if (close == kNotFound) return false;
  *name = StrVal{text.text + open + 1, static_cast<uint16_t>(close - open - 1)};
  return true;
}

}  // namespace

StrVal ApplicationPath(uint16_t k) noexcept {
  AreaFrame frame;
  StrVal path;
  switch (k) {
    case apppath::kRunPath:
      path = PathParts(programPath(CommandLine()), part::kDrive | part::kDirectory);
      break;
    case apppath::kDefault:
      path = runtimeItem(env::kDocPath);
      break;
    case apppath::kData:
      path = kDataFolder;
      break;
    case apppath::kDocs:
      path = runtimeItem(env::kDataPath);
      if (path.length == 0) path = runtimeItem(env::kDocPath);
      break;
    case apppath::kHelp:
      path = runtimeItem(env::kHelpPath);
      if (path.length == 0) path = PathResolve(runtimeItem(env::kDocPath), kHelpFolder);
      break;
    case apppath::kBackup:
      path = PathResolve(runtimeItem(env::kDataPath), kBackupFolder);
      break;
    case apppath::kBackRel:
      path = PathJoin(runtimeItem(env::kDocPath), kBackupFolder);
      path = PathJoin(path, databaseItem(1));
      path = PathJoin(path, databaseItem(2));
      break;
    default:
      path = ErrStr(err::kBadInputData);
      break;
  }
  return frame.Return(path);
}

void InstallAppPaths() noexcept { SetAppPathProvider(ApplicationPath); }

StrVal PercentExpansion(StrVal text) noexcept {
  if (text.IsError()) return text;
  AreaFrame frame;
  StrVal result = text;
  StrVal name;
  for (uint16_t round = 0; firstName(result, &name); ++round) {
    if (round == kMaxRounds) {
      frame.Reset();
      SetPendingMessage(err::kBadInputData, text, false);
      return ErrStr(err::kBadInputData);
    }
    const StrVal pattern = Enclose(name, '%');
    const StrVal value = nameValue(name);
    if (pattern.IsError()) return frame.Return(pattern);
    if (value.IsError()) return frame.Return(value);
    result = ReplaceAll(result, pattern, value, true);
    if (result.IsError()) return frame.Return(result);
    result = AreaReturn(frame.mark(), result);  // keep only the new text
  }
  return frame.Return(result);
}

}  // namespace zuda
