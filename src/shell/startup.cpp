// StartRuntime, the application start and the shutdown; see startup.h.
//
// The core comes up in a fixed order (block table, string area, environment table, and the
// variable store once it exists) because the memory check at shutdown relies on the string
// area's blocks and then the environment table being the first blocks held.
#include "shell/startup.h"

#include "config/app_paths.h"
#include "config/command_line.h"
#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "format/language.h"
#include "messages/catalog.h"
#include "messages/report.h"
#include "platform/fonts.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"

namespace zuda {
namespace {

CommandCallback g_command = nullptr;
StrVal g_name = kEmptyText;
StrVal g_title = kEmptyText;
uint8_t g_flags = 0;

constexpr StrVal kChosenApplicationFolder = Lit("\\Backup\\Velto\\APPS");
constexpr StrVal kFontFile = Lit("VLFONT.PPN");

// The application folder when the dictionary was not found where expected: option DPATH, or
// the default applications folder; the help folder follows it.
ErrCode chooseApplicationFolder() noexcept {
  AreaFrame frame;
  StrVal folder = OptionValue(option::kDPath);
  if (folder.length == 0) folder = kChosenApplicationFolder;
  if (const ErrCode e = EnvWrite(env::kRuntime, env::kDocPath, folder)) return e;
  return EnvWrite(env::kRuntime, env::kHelpPath, ApplicationPath(apppath::kHelp));
}

ErrCode loadDictionary() noexcept {
  AreaFrame frame;
  const StrVal prefix = AreaPushCopy(Item(EnvRead(env::kRuntime, env::kApName), ',', 1));
  const StrVal two{prefix.text, static_cast<uint16_t>(prefix.length < 2 ? prefix.length : 2)};
  return LoadDictionary(two, EnvRead(env::kRuntime, env::kDocPath), kDefaultDataFolder);
}

// The first line of "VLFONT.PPN": height;width;weight;face. Nothing happens when the file does
// not load.
void loadFonts() noexcept {
  AreaFrame frame;
  if (ParamBlockLoad(kFontFile, 0, 0, nullptr) != 0) return;
  const StrVal line = AreaPushCopy(Item(ParamBlockTop(), ':', 1));
  (void)ParamBlockPop();
  if (line.IsError()) return;
  const uint16_t height = static_cast<uint16_t>(NumberReading(TrimBlanks(Item(line, ';', 1), kTrimBoth)));
  const uint16_t width = static_cast<uint16_t>(NumberReading(TrimBlanks(Item(line, ';', 2), kTrimBoth)));
  const bool bold = FindText(Item(line, ';', 3), Lit("BOLD"), true) != kNotFound;
  FontPush(height, width, bold ? 1 : 0, TrimBlanks(Item(line, ';', 4), kTrimBoth));
}

// Writes text to a section-0 item when the item is still empty.
ErrCode defaultItem(uint16_t item, StrVal text) noexcept {
  if (EnvRead(env::kRuntime, item).length != 0) return 0;
  return EnvWrite(env::kRuntime, item, text);
}

}  // namespace

void RegisterCommandCallback(CommandCallback callback) noexcept {
  if (g_command == nullptr) g_command = callback;
}

CommandCallback RegisteredCommandCallback() noexcept { return g_command; }
StrVal StartName() noexcept { return g_name; }
StrVal StartTitle() noexcept { return g_title; }
uint8_t StartFlagsInEffect() noexcept { return g_flags; }

ErrCode ApplicationStart(StrVal name, StrVal title, uint8_t flags) noexcept {
  AreaFrame frame;
  // The trace level: option TRACE read as a number, with bit 0 always set.
  (void)SetIntegerVar(sysint::kTrace,
                static_cast<int16_t>(NumberReading(OptionValue(option::kTrace)) | 1));
  // The name: option APNAME, else the built-in one; only its first item, trimmed.
  StrVal chosen = OptionValue(option::kApName);
  if (chosen.length == 0) chosen = name;
  chosen = ItemTrim(Item(chosen, ',', 1));
  if (const ErrCode e = StrCheck(chosen)) return e;
  if (chosen.length != 0) {
    if (const ErrCode e = EnvWrite(env::kRuntime, env::kApName, chosen)) return e;
  }
  if (title.length != 0) {
    if (const ErrCode e = EnvWrite(env::kRuntime, env::kApDesc, title)) return e;
  }
  // Default folders: the program's own folder and its help folder.
  if (const ErrCode e = defaultItem(env::kDocPath, ApplicationPath(apppath::kRunPath))) return e;
  if (const ErrCode e = defaultItem(env::kHelpPath, ApplicationPath(apppath::kHelp))) return e;

  const bool load = (flags & start_flags::kLoadApplication) != 0 ||
                    ((flags & start_flags::kLoadWhenNameDiffers) != 0 &&
                     !StrEqual(EnvRead(env::kRuntime, env::kApName), name));
  if (load) {
    ClearPendingMessage();
    ClearLastError();
    ErrCode result = 0;
    if (EnvRead(env::kRuntime, env::kApName).length < 2) {
      result = err::kLoadStrError;
    } else {
      result = loadDictionary();
      if (result != 0) {
        if (const ErrCode e = chooseApplicationFolder()) return e;
        // The first try was a probe: its detail and area are not those of the second.
        ClearPendingMessage();
        ClearLastError();
        result = loadDictionary();
      }
    }
    if ((flags & start_flags::kMissingDictionaryOk) &&
        (result == err::kLoadStrError || result == err::kFileNotFound)) {
      result = 0;
    }
    if (result == 0 && DictFileCount() > 0) result = AssignFileNumberVariables();
    if (result == 0) loadFonts();
    return result;
  }
  loadFonts();
  return 0;
}

void InstallRuntimeParts(std::span<const RuntimePart> parts) noexcept {
  for (const RuntimePart& part : parts) {
    if (part.install != nullptr) part.install();
  }
}

void ResetRuntimeParts(std::span<const RuntimePart> parts) noexcept {
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (part->reset != nullptr) part->reset();
  }
}

ErrCode StartRuntime(StrVal command_line, StrVal name, StrVal title, uint8_t flags,
                     PhaseCallback phase, std::span<const RuntimePart> parts) noexcept {
  g_name = name;
  g_title = title;
  g_flags = flags;
  ErrCode result = BlockTableCreate();
  if (result == 0) result = EnvCreate();
  if (result == 0) result = StoreInitialise();
  if (result != 0) {
    // Without the core there is no string area to build a report in; the exit code tells.
    return result;
  }
  const AreaMark mark = AreaTop();
  InstallRuntimeParts(parts);
  // The language file is looked for in the application's document folder in the language in
  // effect; until both are known the built-in texts answer.
  MessageCatalogHold();
  // Item (0, 0): number punctuation and month names for the formatter.
  result = WriteLanguageParameters();
  if (result == 0) result = StoreCommandLine(command_line);
  if (result == 0 && phase != nullptr) result = phase(static_cast<uint8_t>(flags * 16 + 1));
  if (result == 0) {
    if (EnvRead(env::kRuntime, env::kLangModule).length == 0) (void)SetDefaultLanguage();
    result = ApplicationStart(name, title, flags);
    // The folders are set now (also when the dictionary was not found): the catalogue of the
    // language is loaded, and item (0, 0) written again from it.
    MessageCatalogLoad();
    const ErrCode parameters = WriteLanguageParameters();
    if (result == 0) result = parameters;
    if (result == 0 || result == err::kLoadStrError) {
      // What the load looked for and did not find is no error of the calculations that follow.
      ClearPendingMessage();
      ClearLastError();
      if (phase != nullptr) result = phase(static_cast<uint8_t>(flags * 16 + 2));
    }
    if (result == 0) {
      ClearPendingMessage();
      ClearLastError();
    }
  }
  AreaRelease(mark);
  if (result > err::kInformation) ReportError(result);
  return result;
}

int Shutdown(ErrCode result) noexcept {
  // Every data file still open is closed, so that its index is written.
  if (BlockTableExists()) {
    ScreenCloseAll();
    ScreenDefReleaseAll();
    (void)CloseAllDataFiles();
  }
  StoreTeardown();
  const OwnerTag held = BlockTableExists() ? MemoryCheck() : 0;
  const ErrCode code = result != 0 ? result : held;
  return code < err::kFirstError ? 0 : code;
}

}  // namespace zuda
