// The default menu and the view screen; see generator.h.
//
// Both generators open a fresh temporary file, write it line by line and close it. A line that
// cannot be written ends the generation: the file is closed and deleted, so nothing half-written
// is ever read as a menu or a screen.
#include "app/generator.h"

#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "data/record_ops.h"
#include "messages/catalog.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screens/screen_run.h"
#include "shell/commands.h"
#include "shell/run.h"

namespace zuda {
namespace {

constexpr StrVal kLineEnd = Lit("\r\n");
constexpr StrVal kVerbPlace = Lit("[$]");
// A last field of this name is a filler: it is shown but does not widen the screen.
constexpr StrVal kFillerNames = Lit("NUL");
constexpr uint16_t kScreenNumber = 1;
// The longest label text: it keeps the field's column (label width + 3) at two digits.
constexpr uint16_t kLabelLimit = 96;
constexpr uint16_t kColumnsBesideFields = 7;  // frame and margins beside label and field
constexpr uint16_t kScrollBarColumns = 2;
constexpr uint16_t kLineMax = 1024;

// A generated file while it is being written.
class GeneratedFile {
 public:
  // Creates a fresh temporary file of the kind; the name is pushed. ok() is false when it
  // cannot be created.
  explicit GeneratedFile(uint16_t kind) noexcept {
    name_ = TempFileOfKind(kind);
    if (name_.IsError() || name_.length == 0) return;
    const uint16_t slot = FileOpen(name_, fileflag::kWrite | fileflag::kQuiet);
    if (!FileOpenFailed(slot) && !FileIsConsole(slot)) slot_ = slot;
  }
  // Callers fail or finish the file before they release the frame that holds its name; this is
  // the last resort on any other path.
  ~GeneratedFile() { Fail(); }
  GeneratedFile(const GeneratedFile&) = delete;
  GeneratedFile& operator=(const GeneratedFile&) = delete;

  bool ok() const noexcept { return slot_ != kNotFound; }
  StrVal name() const noexcept { return name_; }

  // Appends one line (the caller gives its line end). An error text hands its code on.
  ErrCode Write(StrVal line) noexcept {
    if (const ErrCode e = StrCheck(line)) return e;
    return FileWriteAll(slot_, kFileEnd, line) == 0 ? 0 : err::kFileIo;
  }

  // Closes the file and keeps it.
  void Finish() noexcept {
    if (slot_ == kNotFound) return;
    FileClose(slot_);
    slot_ = kNotFound;
    kept_ = true;
  }

  // Closes the file and deletes it (unless it was finished).
  void Fail() noexcept {
    if (kept_ || slot_ == kNotFound) return;
    FileClose(slot_);
    slot_ = kNotFound;
    (void)FileDelete(name_);
  }

 private:
  StrVal name_;
  uint16_t slot_ = kNotFound;
  bool kept_ = false;
};

// One line of a menu section: the item with its first "[$]" replaced by the verb's name and a
// blank, and the line end.
StrVal sectionLine(StrVal item, StrVal verb_name) noexcept {
  const uint16_t place = FindText(item, kVerbPlace, true);
  if (place == kNotFound) return AreaConcat(item, kLineEnd);
  const StrVal before{item.text, place};
  const uint16_t rest_at = static_cast<uint16_t>(place + kVerbPlace.length);
  const StrVal after{item.text + rest_at, static_cast<uint16_t>(item.length - rest_at)};
  return AreaFormat(static_cast<uint16_t>(item.length + verb_name.length + 3), "%.*s%.*s %.*s\r\n",
                    before.length, before.text, verb_name.length, verb_name.text, after.length,
                    after.text);
}

// Writes the items of message `code`, each fitted by ItemTrim, as lines.
ErrCode writeSection(GeneratedFile& file, StrVal code, uint16_t verb_number) noexcept {
  const StrVal verb_name = Item(kVerbList, ',', verb_number);
  const StrVal message = MessageText(code);
  const uint16_t count = ItemCount(message, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    AreaFrame frame;
    const StrVal item = ItemTrim(Item(message, ',', i));
    if (const ErrCode e = StrCheck(item)) return e;
    if (const ErrCode e = file.Write(sectionLine(item, verb_name))) return e;
  }
  return 0;
}

// The title line and one "MantAuto" entry per data file.
ErrCode writeFileMaintenance(GeneratedFile& file) noexcept {
  {
    AreaFrame frame;
    const StrVal title = Item(MessageText("0022"), ',', 1);
    if (const ErrCode e = file.Write(AreaConcat(title, kLineEnd))) return e;
  }
  const uint16_t files = DictFileCount();
  for (uint16_t n = 1; n <= files; ++n) {
    AreaFrame frame;
    const StrVal name = FileLogicalName(n);
    const StrVal line = AreaFormat(static_cast<uint16_t>(name.length + 24), "\t%.*s,MantAuto %u,1\r\n",
                                   name.length, name.text, static_cast<unsigned>(n));
    if (const ErrCode e = file.Write(line)) return e;
  }
  return 0;
}

ErrCode writeMenu(GeneratedFile& file, uint16_t flags, StrVal leading_text) noexcept {
  if (leading_text.length != 0) {
    AreaFrame frame;
    if (const ErrCode e = file.Write(AreaConcat(leading_text, kLineEnd))) return e;
  }
  if (flags & menu_section::kFileMaintenance) {
    if (const ErrCode e = writeFileMaintenance(file)) return e;
  }
  if (flags & menu_section::kReports) {
    if (const ErrCode e = writeSection(file, Lit("0110"), verb::kReport)) return e;
  }
  if (flags & menu_section::kTransactions) {
    if (const ErrCode e = writeSection(file, Lit("0111"), verb::kFileTrans)) return e;
  }
  if (flags & menu_section::kReorganisation) {
    if (const ErrCode e = writeSection(file, Lit("0119"), verb::kReorg)) return e;
  }
  if (flags & menu_section::kHelp) {
    if (const ErrCode e = writeSection(file, Lit("0120"), verb::kHelp)) return e;
  }
  return 0;
}

uint16_t atMost(uint16_t value, uint16_t limit) noexcept { return value < limit ? value : limit; }

// The measures of a view screen: L (label room) and W (widest field).
struct ViewMeasure {
  uint16_t label = 0;
  uint16_t width = 0;
};

ViewMeasure measureFields(uint16_t file, uint16_t shown, uint16_t field_count) noexcept {
  ViewMeasure m;
  for (uint16_t i = 1; i <= shown; ++i) {
    const StrVal name = FieldName(file, i);
    if (i == field_count && ItemIndex(kFillerNames, name, ',') != 0) continue;
    const uint16_t label = static_cast<uint16_t>(atMost(name.length, kLabelLimit) + 1);
    if (label > m.label) m.label = label;
    const uint16_t width = atMost(FieldWidth(file, i), kViewWidthLimit);
    if (width > m.width) m.width = width;
  }
  m.label = static_cast<uint16_t>(m.label + 1);
  return m;
}

ErrCode writeViewLines(GeneratedFile& file, uint16_t f, uint16_t shown,
                       const ViewMeasure& m) noexcept {
  {
    AreaFrame frame;
    const StrVal logical = FileLogicalName(f);
    const StrVal strip =
        AreaFormat(kLineMax, "\"%2u0%2u%2u<?>%.*s\"\r\n", unsigned{kScreenNumber}, 1u, 1u,
                   logical.length, logical.text);
    if (const ErrCode e = file.Write(strip)) return e;
  }
  const int label_width = m.label >= 2 ? m.label - 2 : 0;
  for (uint16_t i = 1; i <= shown; ++i) {
    AreaFrame frame;
    const StrVal name = FieldName(f, i);
    const int name_length = atMost(name.length, kLabelLimit);
    const unsigned row = i + 1u;
    const StrVal label = AreaFormat(kLineMax, "\"%2u0%2u%2u%*.*s:\"\r\n", unsigned{kScreenNumber},
                                    row, 1u, label_width, name_length, name.text);
    if (const ErrCode e = file.Write(label)) return e;
    const char type = FieldType(f, i);
    const StrVal field = AreaFormat(
        kLineMax, "\"%2u1%2u%2u%2u%2u%2u%c\"\r\n", unsigned{kScreenNumber}, row, m.label + 1u,
        unsigned{f}, unsigned{i}, unsigned{atMost(FieldWidth(f, i), kViewWidthLimit)},
        type != 0 ? type : 'A');
    if (const ErrCode e = file.Write(field)) return e;
  }
  return 0;
}

// The parameter file of a generated view screen (the screen file's name with the extension
// PPN): an OPEN$ of the files that the relational updates of f read and write, each opened for
// writing with its lock; no file when there are none. 0, or kFileIo when it cannot be written.
ErrCode writeViewParameters(StrVal screen_file, uint16_t f) noexcept {
  uint16_t related[kMaxDataFiles] = {};
  uint16_t count = 0;
  if (UpdateListFiles(f, related, kMaxDataFiles, &count) != 0 || count == 0) return 0;
  AreaFrame frame;
  StrVal files = kEmptyText;
  for (uint16_t i = 0; i < count; ++i) {
    const StrVal item = AreaConcat(FileLogicalName(related[i]), Lit(";2"));
    files = files.length == 0 ? item : AreaConcat(AreaConcat(files, Lit(",")), item);
    if (const ErrCode e = StrCheck(files)) return e;
  }
  const StrVal line = AreaFormat(kLineMax, "%02u OPEN$=\"%.*s\"\r\n", unsigned{kScreenNumber},
                                 files.length, files.text);
  const StrVal name = ParametersOfScreen(screen_file);
  if (const ErrCode e = FirstNonZero(StrCheck(line), StrCheck(name))) return e;
  return FileWriteChecked(name, kFileReplace, line) == 0 ? 0 : err::kFileIo;
}

}  // namespace

StrVal ParametersOfScreen(StrVal screen_file) noexcept {
  AreaFrame frame;
  const StrVal base = PathParts(screen_file, part::kDrive | part::kDirectory | part::kName);
  if (base.IsError()) return base;
  return frame.Return(NameOfKind(base, kind::kParameters));
}

StrVal GenerateDefaultMenu(uint16_t flags, StrVal leading_text) noexcept {
  if (const ErrCode e = StrCheck(leading_text)) return ErrStr(e);
  AreaFrame frame;
  GeneratedFile file(kind::kMenu);
  if (!file.ok()) return frame.Return(kEmptyText);
  if (const ErrCode e = writeMenu(file, flags, leading_text)) {
    file.Fail();
    return frame.Return(ErrStr(e));
  }
  file.Finish();
  return frame.Return(file.name());
}

StrVal GenerateViewScreen(uint16_t file_number) noexcept {
  AreaFrame frame;
  const uint16_t f = SelectCurrentFile(file_number);
  if (!IsDeclaredFile(f)) return frame.Return(ErrStr(err::kFileOutBound));
  const uint16_t field_count = FileFieldCount(f);
  const uint16_t shown = atMost(field_count, kViewFieldLimit);
  GeneratedFile file(kind::kScreen);
  if (!file.ok()) return frame.Return(kEmptyText);
  const ViewMeasure m = measureFields(f, shown, field_count);
  if (const ErrCode e = writeViewLines(file, f, shown, m)) {
    file.Fail();
    return frame.Return(ErrStr(e));
  }
  file.Finish();
  // The files the main file's relational updates read and write are opened with it (as a
  // hand-written screen names them in its OPEN$), so that a save applies its updates.
  if (const ErrCode e = writeViewParameters(file.name(), f)) {
    (void)FileDelete(file.name());
    return frame.Return(ErrStr(e));
  }

  const DisplayMetrics display = ScreenDisplayMetrics();
  const int rows = shown + 2;
  int columns = m.label + m.width + kColumnsBesideFields;
  if (display.columns > 0 && display.columns < columns) columns = display.columns;
  if (display.rows > 0 && display.rows < rows) columns -= kScrollBarColumns;
  if (columns < 1) columns = 1;
  const StrVal screen = PathParts(file.name(), part::kDrive | part::kDirectory | part::kName);
  if (const ErrCode e = StrCheck(screen)) return frame.Return(ErrStr(e));
  return frame.Return(AreaFormat(static_cast<uint16_t>(screen.length + 32), "%.*s,1,%d,%d,%u",
                                 screen.length, screen.text, columns, rows, unsigned{f}));
}

ErrCode ChooseOrGenerateStartMenu(StrVal* start_menu, StrVal* generated_file) noexcept {
  AreaFrame frame;
  StrVal menu = ChooseStartMenu();
  StrVal generated = kEmptyText;
  ErrCode result = 0;
  if (menu.IsError()) menu = kEmptyText;
  if (menu.length == 0) {
    const StrVal file = GenerateDefaultMenu(kDefaultMenuFlags, kEmptyText);
    result = StrCheck(file);
    if (result == 0 && file.length != 0) {
      // The menu reference: the file's path and name without its extension, screen 1.
      const StrVal reference =
          AreaConcat(PathParts(file, part::kDrive | part::kDirectory | part::kName), Lit(",1"));
      result = StrCheck(reference);
      if (result == 0) {
        menu = reference;
        generated = file;
      } else {
        (void)FileDelete(file);
      }
    }
  }
  *start_menu = menu;
  *generated_file = generated;
  if (const ErrCode e = frame.Keep({start_menu, generated_file})) {
    // The area is full: the texts below the copies are still in place, so the file can be
    // named once more before everything is given back.
    if (generated.length != 0) (void)FileDelete(generated);
    AreaRelease(frame.mark());
    *start_menu = kEmptyText;
    *generated_file = kEmptyText;
    return e;
  }
  return result;
}

}  // namespace zuda
