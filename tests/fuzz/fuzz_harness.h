// The shared frame of the fuzz targets: one temporary device root per process (also the working
// folder, so that a relative path the program should never take still lands inside it), and a
// fresh run-time per input that is torn down again after it, with the run-time's own memory
// check: a block still held after the tear-down is a leak and stops the fuzzer.
//
// Per input: Begin() empties the device root (leaving \app and \My Documents), brings up the
// block table, string area, environment table, record table, variable store, evaluator,
// built-ins, data engine, bracket expansion, screen field hook, procedure hook, a headless window
// system with the given key script and the application ZUDO00 with its documents in \app; End()
// closes and releases everything in the reverse order and checks memory, the string area, and
// that nothing was written next to the device root (its folder holds nothing else).
// Procedures may loop for ever by design: the procedure cancel check ends a run after a fixed
// number of steps (statements and FN#ACUM rounds together), as the user's cancel would; a
// layout's walk takes its steps from the same budget.
#pragma once

#include <sanitizer/common_interface_defs.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "data/index.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/hooks.h"
#include "expr/store.h"
#include "messages/catalog.h"
#include "platform/device_root.h"
#include "platform/fonts.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "expr/brackets.h"
#include "screens/geometry.h"
#include "screens/screen_def.h"
#include "screens/screen_run.h"
#include "screens/windows.h"
#include "shell/menus.h"

namespace zuda::fuzz {

// Parts of one input that a target splits into several files are separated by this line.
inline constexpr std::string_view kPartSeparator = "\n@@@@\n";

// The folder that holds the device root and nothing else: a file that appears next to the root
// was written outside it.
inline std::string& OuterPath() {
  static std::string outer;
  return outer;
}

inline std::string& RootPath() {
  static std::string root;
  if (root.empty()) {
    char folder[] = "/tmp/zuda-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) abort();
    OuterPath() = folder;
    root = OuterPath() + "/root";
    std::filesystem::create_directories(root);
    if (chdir(root.c_str()) != 0) abort();
    (void)SetDeviceRoot(root);
    // Serial ports stand for plain files inside the root, never for the machine's devices.
    for (char n = '1'; n <= '9'; ++n) {
      const std::string variable = std::string("ZUDA_COM") + n;
      setenv(variable.c_str(), (root + "/com" + n).c_str(), 1);
    }
    // The files of a process's root go with it.
    std::atexit([] { std::filesystem::remove_all(OuterPath()); });
  }
  return root;
}

// Writes a file below the device root, folders made as needed.
inline void Put(const std::string& relative, std::string_view content) {
  const std::filesystem::path p = RootPath() + "/" + relative;
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream(p, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(ZUDA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The input cut at each separator line; always `count` parts (missing ones empty, the last one
// takes the rest).
inline std::vector<std::string_view> Split(const uint8_t* data, size_t size, size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const size_t at = rest.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(rest);
  while (parts.size() < count) parts.emplace_back();
  return parts;
}

inline StrVal View(std::string_view s) {
  return StrVal(s.data(), static_cast<uint16_t>(s.size() > 0xFFFF ? 0xFFFF : s.size()));
}

// procedure_limits.cpp: the procedure hook with the cancel check that bounds every run, its
// budget of steps shared with the rounds of FN#ACUM; the count of steps back to 0; one step
// taken by another loop of the input (true once the budget is used up); every procedure
// unloaded and the checks removed.
void InstallProcedureLimits();
void ResetStatementCount();
bool StepBudgetUsedUp();
void RemoveProcedures();

inline void Fail(const char* what, unsigned value) {
  std::fprintf(stderr, "fuzz: %s (%u)\n", what, value);
  __sanitizer_print_stack_trace();
  abort();
}

// The string area's top when Begin() was done.
inline AreaMark& BaseMark() {
  static AreaMark mark = 0;
  return mark;
}

// `keys` is the key script of the headless window system.
inline void Begin(std::string_view keys = "") {
  const std::string& root = RootPath();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  std::filesystem::create_directories(root + "/app", ec);
  std::filesystem::create_directories(root + "/My Documents", ec);
  if (chdir(root.c_str()) != 0) abort();

  ClearLastError();
  SetStringAreaSize(512);
  if (BlockTableCreate() != 0) Fail("block table", 0);
  if (EnvCreate() != 0) Fail("environment table", 0);
  RecordTableCreate();
  DictionaryForget();
  IndexResetAll();
  MessageCatalogReset();
  if (StoreInitialise() != 0) Fail("variable store", 0);
  EvaluatorInstall();
  ClearBuiltins();
  InstallBuiltins();
  InstallDataBuiltins();
  InstallBracketExpansion();
  InstallScreenFieldHook();
  InstallProcedureLimits();
  DataEngineStart();
  ClearPendingMessage();
  (void)EnvWrite(env::kRuntime, env::kApName, Lit("ZUDO00"));
  (void)EnvWrite(env::kRuntime, env::kDocPath, Lit("\\app"));

  FontStackReset();
  FontPush(26, 9, 700, Lit("System"));
  const int16_t grid[kDisplayGridValues] = {40, 12, 0, 0, 0, 0};
  SetDisplayGridDefaults(grid);
  GridClearOverride();
  WindowStackReset();
  HeadlessBackend* backend = StartHeadlessForTest(keys, GridSize{80, 24});
  if (backend != nullptr) backend->SetStepLimitAction([] {});
  BaseMark() = AreaTop();
}

// Loads the demo application's dictionary from \app (prefix ZU).
inline ErrCode LoadDemoDictionary() {
  Put("app/ZUDICC.DAT", ReadSourceFile("examples/demo/ZUDICC.DAT"));
  Put("app/ZUREL.DAT", ReadSourceFile("examples/demo/ZUREL.DAT"));
  const ErrCode e = DictionaryLoader(Lit("\\app"), Lit("ZU"), kDefaultDataFolder);
  if (e == 0) (void)AssignFileNumberVariables();
  return e;
}

inline void End() {
  if (AreaTop() != BaseMark()) Fail("string area left changed", AreaTop());
  ScreenCloseAll();
  ScreenDefReleaseAll();
  ForgetOpenMenus();
  RemoveProcedures();
  SetActionDispatcher(nullptr);
  SetKeyMapLookup(nullptr);
  SetScreenSelector(nullptr, nullptr);
  WindowSystemStop();
  WindowStackReset();
  GridClearOverride();
  (void)CloseAllDataFiles();
  SetFileDeclaredHook(nullptr);
  DictionaryReset();
  IndexResetAll();
  StoreTeardown();
  HookTableClear();
  ClearBuiltins();
  MessageCatalogReset();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(OuterPath(), ec)) {
    if (entry.path().filename() != "root") {
      std::fprintf(stderr, "fuzz: written outside the device root: %s\n", entry.path().c_str());
      abort();
    }
  }
  const OwnerTag held = MemoryCheck();
  if (held != 0) Fail("memory block still held, owner tag", held);
  if (BlockTableExists()) {
    (void)EnvDestroy();
    BlockTeardown(true);
  }
  ClearLastError();
}

}  // namespace zuda::fuzz
