// The headless back end: input from a key script, output as text snapshots of the screen.
//
// Key script: characters are typed one by one; special keys stand in angle brackets, names
// case-blind: <Enter> <Tab> <S-Tab> <Esc> <Space> <BS> <Del> <Ins> <Up> <Down> <Left> <Right>
// <Home> <End> <PgUp> <PgDn> <C-End> <C-PgUp> <C-PgDn> <F1> .. <F11> <Action> (virtual key
// 239) <C-]> (Control+], which types character 29) <Click N> (a tap on the control with
// identifier N in the topmost window) <Dump> (a snapshot) <Wait> (nothing: queued messages run)
// and << (the character "<"). Line ends are ignored; a line that starts with "#" is a comment;
// a tab character is the Tab key. Typed UTF-8 characters become their Windows-1252 byte; a
// character that has none, invalid UTF-8 and an unknown <name> are skipped with a line on
// stderr. A "<" without a closing ">" on its line is typed as "<".
//
// Input is taken one token at a time, only when the window queue is empty, so every key reaches
// the window that has the focus after the previous key was handled.
//
// Snapshots: a line "--- screen N ---" (N counts from 1) followed by the screen's rows as UTF-8
// lines (the shared renderer of backend.h). Written for <Dump> and, unasked, each time a message
// box opens.
//
// End of the script: each later wait is one step. A step answers the message box on top (Yes,
// else OK, else Cancel, else its first button that is not Retry) or sends the close request to
// the topmost window, so the program ends by its normal path. Step 1001 runs the step-limit
// action: by default it calls the exit hook (WindowSetExitHook), flushes the snapshots and ends
// the process with exit code 141. An action set with SetStepLimitAction runs instead, after which
// the back end reports that input has ended.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"

namespace zuda {

struct KeyToken {
  enum class Kind : uint8_t { kKey, kClick, kDump, kWait };
  Kind kind = Kind::kKey;
  uint16_t virtual_key = 0;
  uint8_t character = 0;  // the byte the key types (0: none)
  bool shift = false;
  bool control = false;
  uint16_t identifier = 0;  // kClick
};

// The token for the name between "<" and ">" ("Enter", "s-tab", "Click 3100"). False when the
// name is unknown.
bool ParseKeyTokenName(std::string_view name, KeyToken* token);
// The token that types the Windows-1252 byte (virtual key: upper-case letter or digit, 32 for the
// blank, else 0).
KeyToken CharacterToken(uint8_t byte);

// Reads tokens out of a key script, line by line, as they are needed.
class KeyScript {
 public:
  explicit KeyScript(std::unique_ptr<std::istream> input);
  ~KeyScript();
  // The next token; false when the script is used up.
  bool Next(KeyToken* token);
  // True when no token is left (reads ahead one token to know).
  bool AtEnd();
  // Lines about skipped input ("line 3: unknown key <Entr>"), also written to stderr.
  const std::vector<std::string>& Diagnostics() const noexcept { return diagnostics_; }

 private:
  void diagnose(const std::string& what);

  bool read(KeyToken* token);

  std::unique_ptr<std::istream> input_;
  KeyToken pending_;
  bool hasPending_ = false;
  std::string line_;
  size_t position_ = 0;
  size_t lineNumber_ = 0;
  bool ended_ = false;
  std::vector<std::string> diagnostics_;
};

// "COLSxROWS" (e.g. "80x24"; 10..1000 columns, 3..1000 rows).
bool ParseGridSize(std::string_view text, GridSize* size);

class HeadlessBackend : public Backend {
 public:
  static constexpr int kStepLimit = 1000;
  static constexpr int kStepLimitExitCode = 141;

  // snapshots may be null (snapshots are then dropped).
  HeadlessBackend(std::unique_ptr<std::istream> script, std::unique_ptr<std::ostream> snapshots,
                  GridSize size);
  ~HeadlessBackend() override;

  GridSize Size() const override { return size_; }
  bool WaitInput(InputEvent* event) override;
  void MessageBoxOpened() override;

  // Writes a snapshot of the screen as it is now.
  void WriteSnapshot();
  int SnapshotCount() const noexcept { return snapshots_written_; }
  // The snapshots written so far, when they go to memory (StartHeadlessForTest); else empty.
  std::string SnapshotText() const;
  // True when the script has no token left (reads ahead one token to know).
  bool ScriptUsedUp() { return script_used_up_ || script_.AtEnd(); }
  int EndSteps() const noexcept { return end_steps_; }
  void SetStepLimitAction(std::function<void()> action) { step_limit_action_ = std::move(action); }
  const KeyScript& Script() const noexcept { return script_; }

 private:
  bool endOfScriptStep(InputEvent* event);

  KeyScript script_;
  std::unique_ptr<std::ostream> snapshots_;
  GridSize size_;
  int snapshots_written_ = 0;
  bool script_used_up_ = false;
  bool input_ended_ = false;
  int end_steps_ = 0;
  std::function<void()> step_limit_action_;
};

// The headless back end the settings describe: the script from ZUDA_KEYS (a file) or standard
// input, snapshots to ZUDA_SCREEN (a file, truncated; none when unset), the size from ZUDA_SIZE
// (80x24 when unset). 0, or kBadInputData (bad ZUDA_SIZE), kFileNotFound (ZUDA_KEYS not found) or
// kFileOpening (ZUDA_SCREEN cannot be written), with a line on stderr.
[[nodiscard]] ErrCode HeadlessFromEnvironment(std::unique_ptr<HeadlessBackend>* backend);

// For tests: starts the window system on a headless back end over an in-memory script whose
// snapshots go to memory (HeadlessBackend::SnapshotText). The window system owns the back end;
// the pointer stays valid until WindowSystemStop or the next start.
HeadlessBackend* StartHeadlessForTest(std::string_view script, GridSize size = GridSize{});

}  // namespace zuda
