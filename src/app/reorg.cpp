// Reorganisation and backup; see reorg.h.
//
// The command's states: options asked (the dialog) -> running (the per-file loop, then the
// copy; the progress window exists) -> ended (window destroyed, _AUXSTAT bit 16 cleared and
// _USER01 restored on every path). The user interface does not respond while it runs; the
// progress window is brought up to date between files.
#include "app/reorg.h"

#include <cstring>

#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/storage.h"
#include "expr/store.h"
#include "format/dates.h"
#include "messages/report.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "screens/dialogs.h"
#include "shell/commands.h"
#include "config/app_paths.h"

namespace zuda {
namespace {

constexpr StrVal kAllFiles = Lit("*.*");
constexpr StrVal kDataExtension = Lit("FD");
constexpr StrVal kLockFileExtension = Lit("LOCK");
constexpr StrVal kNewSuffix = Lit(".~new");
constexpr StrVal kOldSuffix = Lit(".~old");
constexpr StrVal kMarkSuffix = Lit("-open");
constexpr StrVal kPaddedText =
    Lit("\nA cut last record was kept, padded with blanks; please check it in: ");
constexpr uint16_t kCopyChunk = 8192;
constexpr int32_t kScreenMargin = 10;  // the progress window is at most the screen less this
constexpr uint16_t kExtraRows = 3;     // rows of the progress window beyond its lines

// ---- progress window ---------------------------------------------------------------------------

// A bordered pop-up text window centred on the full screen, sized to its text. Made on the
// first Show; destroyed (and the focus given back) when the object goes.
class ProgressWindow {
 public:
  ProgressWindow() noexcept = default;
  ~ProgressWindow() {
    if (window_ == kNoWindow) return;
    WindowDestroy(window_);
    if (WindowExists(focus_)) WindowSetFocus(focus_);
  }
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void Show(StrVal text) noexcept {
    PixelRect place = placeFor(text);
    if (window_ == kNoWindow) {
      focus_ = WindowFocus();
      window_ = WindowCreate(kProgressClass, text, kStylePopup | kStyleBorder, place.left,
                             place.top, place.width(), place.height(), WindowTopmost(), 0);
      if (window_ == kNoWindow) return;  // the operations go on without it
      WindowShow(window_, ShowMode::kNormal);
    } else {
      WindowSetText(window_, text);
      WindowSetPosition(window_, place.left, place.top, place.width(), place.height(), 0);
    }
    WindowUpdate(window_);
  }

 private:
  // Width: the cell width times the longest line, at most the screen width less 10 pixels;
  // height: the cell height times (lines + 3).
  static PixelRect placeFor(StrVal text) noexcept {
    uint16_t lines = 1;
    uint16_t longest = 0;
    uint16_t run = 0;
    for (uint16_t i = 0; i < text.length; ++i) {
      if (text.text[i] == '\n') {
        ++lines;
        run = 0;
      } else if (text.text[i] != '\r') {
        ++run;
        if (run > longest) longest = run;
      }
    }
    const CellDimensions cell = CurrentCellSize();
    const PixelSize screen = ScreenFullSize();
    int32_t width = static_cast<int32_t>(cell.width) * longest;
    if (width > screen.width - kScreenMargin) width = screen.width - kScreenMargin;
    if (width < static_cast<int32_t>(cell.width)) width = cell.width;
    const int32_t height = static_cast<int32_t>(cell.height) * (lines + kExtraRows);
    PixelRect r;
    r.left = (screen.width - width) / 2;
    r.top = (screen.height - height) / 2;
    if (r.top < 0) r.top = 0;
    r.right = r.left + width;
    r.bottom = r.top + height;
    return r;
  }

  WindowHandle window_ = kNoWindow;
  WindowHandle focus_ = kNoWindow;
};

// ---- the command's variables -------------------------------------------------------------------

// Holds _USER01 and _AUXSTAT bit 16 for the command and gives them back on every path.
class CommandState {
 public:
  CommandState() noexcept
      : saved_mask_(IntegerVar(sysint::kUser01)),
        had_check_boxes_(TestIntegerBits(sysint::kAuxStat, kReorgCheckBoxes)) {
    SetIntegerBits(sysint::kAuxStat, kReorgCheckBoxes);
  }
  ~CommandState() {
    if (!had_check_boxes_) ClearIntegerBits(sysint::kAuxStat, kReorgCheckBoxes);
    (void)SetIntegerVar(sysint::kUser01, saved_mask_);
  }
  CommandState(const CommandState&) = delete;
  CommandState& operator=(const CommandState&) = delete;

 private:
  int16_t saved_mask_;
  bool had_check_boxes_;
};

// ---- names -------------------------------------------------------------------------------------

bool hasExtension(StrVal name, StrVal extension) noexcept {
  AreaFrame frame;
  return StrEqual(CaseConvert(PathParts(name, part::kExtension), kToUpper), extension);
}

bool endsWithMark(StrVal name) noexcept {
  if (name.length < kMarkSuffix.length) return false;
  AreaFrame frame;
  const StrVal tail(name.text + name.length - kMarkSuffix.length, kMarkSuffix.length);
  return StrEqual(CaseConvert(tail, kToLower), kMarkSuffix);
}

bool folderExists(StrVal folder) noexcept {
  const uint16_t attributes = FileAttributes(folder);
  return attributes != err::kFileNotFound && (attributes & attr::kDirectory) != 0;
}

// ---- BackupDue ---------------------------------------------------------------------------------

struct NewestBackup {
  DateValue today = 0;
  DateValue newest = 0;
  bool made_today = false;
};

bool visitBackupFile(const FoundFile& file, void* context) noexcept {
  auto* state = static_cast<NewestBackup*>(context);
  if ((file.attributes & attr::kDirectory) != 0 || !hasExtension(file.name, kDataExtension)) {
    return true;
  }
  const auto date = static_cast<DateValue>(FileTimeValue(file.written_ms, filetime::kDate));
  if (date > state->newest) {
    state->newest = date;
    if (date == state->today) {
      state->made_today = true;
      return false;
    }
  }
  return true;
}

// ---- copying one file --------------------------------------------------------------------------

// The failure of a copy: the code with the file's name as pending message.
ErrCode copyFailure(ErrCode code, StrVal name) noexcept {
  if (code == 0xFFFF) RecordError(kRecordIf, ErrorArea::kStreams, err::kFileIo, 0);
  return SetPendingMessage(code, name, false);
}

// Streams source into the fresh file `fresh` (created or emptied). 0, kFileNotFound/175 when either
// file does not open, 0xFFFF when the copy breaks off. A failure leaves no fresh file.
ErrCode streamCopy(StrVal source, StrVal fresh, StrVal target_folder) noexcept {
  const uint16_t in = FileOpen(source, fileflag::kReadOnly | fileflag::kQuiet);
  if (FileOpenFailed(in) || FileIsConsole(in)) {
    return FileExists(source) != 0 ? err::kFileNotFound : err::kPermissionDenied;
  }
  const uint16_t out = FileOpen(fresh, fileflag::kWrite | fileflag::kQuiet);
  if (FileOpenFailed(out) || FileIsConsole(out)) {
    FileClose(in);
    return folderExists(target_folder) ? err::kPermissionDenied : err::kFileNotFound;
  }
  const uint32_t size = FileSize(in);
  uint32_t copied = 0;
  ErrCode rc = 0;
  char chunk[kCopyChunk];
  while (copied < size) {
    const uint16_t got = FileRead(in, kFileCurrent, kCopyChunk, chunk, kCopyChunk);
    if (got == kFileFail || got == 0) break;
    if (FileWriteAll(out, kFileEnd, StrVal{chunk, got}) != 0) {
      rc = 0xFFFF;
      break;
    }
    copied += got;
  }
  if (rc == 0 && copied != size) rc = 0xFFFF;
  FileClose(out);
  FileClose(in);
  if (rc != 0) (void)FileDelete(fresh);
  return rc;
}

// Copies source\name to target\name, replacing the target only with a complete copy.
ErrCode copyOne(StrVal source_folder, StrVal target_folder, StrVal name) noexcept {
  AreaFrame frame;
  const StrVal source = PathJoin(source_folder, name);
  const StrVal target = PathJoin(target_folder, name);
  const StrVal fresh = AreaConcat(target, kNewSuffix);
  const StrVal aside = AreaConcat(target, kOldSuffix);
  for (const StrVal* path : {&source, &target, &fresh, &aside}) {
    if (const ErrCode e = StrCheck(*path)) return copyFailure(e, name);
  }
  (void)FileDelete(fresh);  // left by a copy that was cut short
  if (const ErrCode e = streamCopy(source, fresh, target_folder)) return copyFailure(e, name);

  const bool replacing = FileExists(target) == 0;
  if (replacing) {
    (void)FileDelete(aside);
    if (FileRename(target, aside) != 0) {
      (void)FileDelete(fresh);
      return copyFailure(err::kPermissionDenied, name);
    }
  }
  if (FileRename(fresh, target) != 0) {
    // Best effort to put the old file back; the failed rename is what is reported.
    if (replacing) (void)FileRename(aside, target);
    (void)FileDelete(fresh);
    return copyFailure(0xFFFF, name);
  }
  if (replacing) (void)FileDelete(aside);
  return 0;
}

struct FolderCopy {
  StrVal source;
  StrVal target;
  ErrCode result = 0;
};

bool visitSourceFile(const FoundFile& file, void* context) noexcept {
  auto* copy = static_cast<FolderCopy*>(context);
  if (StrEqual(file.name, Lit(".")) || StrEqual(file.name, Lit(".."))) return true;
  if ((file.attributes & attr::kDirectory) != 0) return true;
  // A lock file says that a program has a file open; it is no data, and a copy of it would
  // be a stale lock.
  if (hasExtension(file.name, kLockFileExtension)) return true;
  // Nor is the crash mark of an open data file (the name + "-open"): a copy of it would make the
  // restored file look as if its program had died.
  if (endsWithMark(file.name)) return true;
  copy->result = copyOne(copy->source, copy->target, file.name);
  return copy->result == 0;
}

// ---- the operations ----------------------------------------------------------------------------

// kPermissionDenied with the logical name of the first data file that is open in this program.
ErrCode refuseOpenFiles() noexcept {
  const uint16_t count = DictFileCount();
  for (uint16_t f = 1; f <= count; ++f) {
    if (DataFileIsOpen(f)) {
      return SetPendingMessage(err::kPermissionDenied, FileLogicalName(f), false);
    }
  }
  return 0;
}

// kPermissionDenied with "NAME: in use by another program" for the first data file that another
// running program has open: a rebuild, backup or restore under it would lose what it writes (or
// copy an index that it has not written yet).
ErrCode refuseFilesInUse() noexcept {
  const uint16_t count = DictFileCount();
  for (uint16_t f = 1; f <= count; ++f) {
    if (const ErrCode e = DataFileInUse(f)) return e;
  }
  return 0;
}

// The logical names of the files whose cut last record a rebuild kept (at most its capacity).
struct PaddedFiles {
  char names[256] = {};
  uint16_t length = 0;
  void Add(StrVal name) noexcept {
    if (length != 0) append(Lit(", "));
    append(name);
  }
  StrVal Text() const noexcept { return StrVal(names, length); }

 private:
  void append(StrVal text) noexcept {
    const uint16_t room = static_cast<uint16_t>(sizeof names - length);
    const uint16_t n = text.IsError() ? 0 : (text.length < room ? text.length : room);
    std::memcpy(names + length, text.text, n);
    length = static_cast<uint16_t>(length + n);
  }
};

// The operations; padded collects the files whose cut last record the rebuild kept, padded
// with blanks (the user is told).
ErrCode runOperations(uint16_t mask, PaddedFiles* padded) noexcept {
  constexpr uint16_t kAnyOperation = reorg_option::kUnlock | reorg_option::kRebuild |
                                     reorg_option::kBackup | reorg_option::kRestore;
  if ((mask & kAnyOperation) != 0) {
    if (const ErrCode e = refuseOpenFiles()) return e;
  }
  if ((mask & (reorg_option::kRebuild | reorg_option::kBackup | reorg_option::kRestore)) != 0) {
    if (const ErrCode e = refuseFilesInUse()) return e;
  }
  ProgressWindow progress;
  ErrCode rc = 0;
  const uint16_t count = DictFileCount();
  for (uint16_t f = 1; f <= count && rc == 0; ++f) {
    AreaFrame frame;
    progress.Show(FileLogicalName(f));
    // UnLock removes the lock files of programs that ended without closing their files; the
    // lock of a running program stays, and stops the command.
    if (mask & reorg_option::kUnlock) rc = RemoveStaleLock(f);
    if (rc == 0 && (mask & reorg_option::kRebuild)) {
      const uint32_t before = PaddedRecordCount();
      rc = RebuildDataFile(f, nullptr, nullptr);
      if (rc == 0 && PaddedRecordCount() != before) padded->Add(FileLogicalName(f));
    }
  }
  if (rc == 0 && (mask & (reorg_option::kBackup | reorg_option::kRestore)) != 0) {
    rc = CopyFolder((mask & reorg_option::kRestore) != 0);
  }
  return rc;
}

ErrCode reorgVerb(StrVal, uint16_t) noexcept { return ReorgCommand(); }

}  // namespace

uint16_t BackupDue() noexcept {
  AreaFrame frame;
  const StrVal folder = ApplicationPath(apppath::kBackup);
  if (folder.IsError()) return 1;
  if (!folderExists(folder)) {
    (void)MakeFolderPath(folder);
    return 1;
  }
  NewestBackup state;
  state.today = Today();
  if (FindFiles(PathJoin(folder, kAllFiles), visitBackupFile, &state) != 0) return 1;
  return state.made_today ? 0 : 1;
}

ErrCode CopyFolder(bool restore) noexcept {
  AreaFrame frame;
  const StrVal data = ApplicationPath(apppath::kData);
  const StrVal backup = ApplicationPath(apppath::kBackup);
  if (const ErrCode e = StrCheck(data)) return e;
  if (const ErrCode e = StrCheck(backup)) return e;
  FolderCopy copy;
  copy.source = restore ? backup : data;
  copy.target = restore ? data : backup;
  if (!folderExists(copy.source)) return SetPendingMessage(err::kFileNotFound, copy.source, false);
  if (!folderExists(copy.target) && MakeFolderPath(copy.target) != 0) {
    return SetPendingMessage(err::kFileNotFound, copy.target, false);
  }
  const StrVal pattern = PathJoin(copy.source, kAllFiles);
  if (const ErrCode e = StrCheck(pattern)) return e;
  const ErrCode listed = FindFiles(pattern, visitSourceFile, &copy);
  if (copy.result != 0) return copy.result;
  if (listed == err::kOutOfMemory) return SetPendingMessage(listed, copy.source, false);
  // On a database the data files are its tables: a backup holds them as FD/DIR files (the
  // native form), a restore puts those back into the tables.
  if (DatabaseSetting().length != 0) {
    return restore ? CopyTablesFromFolder(backup) : CopyTablesToFolder(backup);
  }
  return 0;
}

ErrCode ReorgCommand() noexcept {
  CommandState state;
  const bool due = BackupDue() == 1;
  (void)SetIntegerVar(sysint::kUser01,
                static_cast<int16_t>(reorg_option::kUnlock | reorg_option::kRebuild |
                                     (due ? reorg_option::kBackup : 0)));
  const ErrCode asked = FlagListDialog(kReorgTitle, kReorgLabels, sysint::kUser01);
  if (asked == err::kUserCanceled) return 0;
  if (asked != 0) return asked;
  const auto mask = static_cast<uint16_t>(IntegerVar(sysint::kUser01));
  PaddedFiles padded;
  const ErrCode rc = runOperations(mask, &padded);
  if (rc == 0 && padded.length != 0) {
    // Success, but not plain success: a record the user must look at.
    AreaFrame frame;
    MessageBox(AreaConcat(AreaConcat(ErrorText(0), kPaddedText), padded.Text()), kEmptyText,
               MessageBoxKind::kInformation);
  } else if (rc == 0) {
    ReportError(0);
  }
  return rc;
}

void InstallReorgVerb() noexcept { SetVerbHandler(verb::kReorg, reorgVerb); }

}  // namespace zuda
