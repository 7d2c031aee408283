// Screen files: reading NAME.PAN and NAME.PPN into a screen definition.
//
// A screen file line belongs to one screen:
//   line    -> '"' number(2) content '"'      (column 0 and the last character are not read)
//   content -> '0' row(2) column(2) text       a text label (row 1, column 1, "<" ...: strip)
//            | '1' row(2) column(2) file(2) field(2) width(2) type(1) ...   a field
// Numbers are two decimal characters with leading blanks allowed; blanks alone read as 0.
// Lines of other kinds are ignored. The lines of the wanted screen are queued on environment
// section 37 and handled in file order, so field 1 is the screen's first field line.
//
// States of a load: nothing held -> parameter block pushed on section 31 and lines queued on
// section 37 -> definition built (or an error) -> block popped and queue emptied. Every exit
// passes through the last step.
#include <cstdint>
#include <cstring>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screens/screen_def_internal.h"

namespace zuda {

namespace {

using screendef::RecordedLabel;

constexpr uint16_t kScreenFileLayout = 2;  // code in columns 1-2, content without the last byte
constexpr uint16_t kParameterLayout = 1;   // code in columns 0-1, content from column 3
constexpr uint16_t kScrStatCollectTexts = 1;
constexpr uint16_t kScrStatNoScreenFile = 2;
constexpr uint16_t kScrStatLoadClear = 8 | 16 | 32 | 64 | 128;
constexpr uint16_t kScrStatEndClear = 1 | 2 | 4;
constexpr uint16_t kCompatKeepVariableType = 1024;

// A two-character number: blanks, then digits; blanks alone are 0. False for anything else.
bool twoDigits(StrVal content, uint16_t at, int16_t* value) noexcept {
  int16_t v = 0;
  bool digits = false;
  for (uint16_t i = at; i < at + 2; ++i) {
    const uint8_t c = content[i];
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '9') return false;
    digits = true;
    v = static_cast<int16_t>(v * 10 + (c - '0'));
  }
  *value = v;
  return true;
}

// Queues the content of every line of screen `number` on section 37. *queued receives how
// many; kFileNotFound when the file does not open.
ErrCode queueLines(StrVal file, uint16_t number, uint16_t* queued) noexcept {
  return QueueDefinitionLines(file, kScreenFileLayout, number, true, queued);
}

// A field line into a record (type V resolved through its variable). kScreenStructError for a
// broken line, kVariableScreenField for a missing "_V<n>$".
ErrCode parseField(StrVal content, ScreenField* field) noexcept {
  if (content.length < 12) return err::kScreenStructError;
  int16_t row = 0, column = 0, file = 0, number = 0, width = 0;
  if (!twoDigits(content, 1, &row) || !twoDigits(content, 3, &column) ||
      !twoDigits(content, 5, &file) || !twoDigits(content, 7, &number) ||
      !twoDigits(content, 9, &width) || row < 1 || column < 1) {
    return err::kScreenStructError;
  }
  char type = static_cast<char>(content[11]);
  if (type == ' ' || type == '\t' || static_cast<uint8_t>(type) < 32) {
    return err::kScreenStructError;
  }
  uint16_t length = static_cast<uint16_t>(width);
  if (type == 'V' && !TestIntegerBits(sysint::kCompat, kCompatKeepVariableType)) {
    uint16_t real_width = 0;
    char letter = 0;
    if (const ErrCode e = VarFieldDescriptor(length, &real_width, &letter)) return e;
    type = letter;
    length = real_width;
  }
  *field = ScreenField{};
  field->row = row;
  field->column = column;
  field->file = static_cast<uint8_t>(file);
  field->field = static_cast<uint16_t>(number);
  field->type = type;
  field->stored_length = type == 'D' && length > 8 ? 8 : length;
  field->edit_length = length;
  field->display_width = length;
  field->edit_state = editstate::kReadOnly;
  return 0;
}

struct ParsedScreen {
  ScreenField* fields = nullptr;
  uint16_t field_count = 0;
  RecordedLabel* labels = nullptr;
  uint16_t label_count = 0;
  StrVal strip = kEmptyText;
};

// Handles the queued lines (items first .. first + count - 1 of section 37) in file order.
// Texts are copied to the string area (the queue's views move as the table changes).
ErrCode parseQueued(uint16_t first, uint16_t count, StrVal file_name, bool collect_texts,
                    ParsedScreen* out) noexcept {
  // Room for the records: fields up to the limit, labels as many as lines.
  out->fields = reinterpret_cast<ScreenField*>(
      AreaPushBytes(static_cast<uint16_t>(kMaxScreenFields * sizeof(ScreenField)), 0));
  // The string area aligns to 4 bytes; the label records hold pointers and need 8.
  const uint32_t label_bytes =
      static_cast<uint32_t>(count) * sizeof(RecordedLabel) + alignof(RecordedLabel);
  if (out->fields == nullptr || label_bytes > 0xFFF0) return err::kOutOfMemory;
  char* room = AreaPushBytes(static_cast<uint16_t>(label_bytes), 0);
  if (room == nullptr) return err::kOutOfMemory;
  const uintptr_t address = reinterpret_cast<uintptr_t>(room);
  const uintptr_t aligned = (address + alignof(RecordedLabel) - 1) &
                            ~static_cast<uintptr_t>(alignof(RecordedLabel) - 1);
  out->labels = reinterpret_cast<RecordedLabel*>(room + (aligned - address));

  for (uint16_t k = 0; k < count; ++k) {
    const StrVal content = AreaPushCopy(EnvRead(env::kLineQueue, static_cast<uint16_t>(first + k)));
    if (const ErrCode e = StrCheck(content)) return e;
    if (content.length == 0) continue;
    const uint8_t kind = content[0];
    if (kind == '1') {
      if (out->field_count >= kMaxScreenFields) {
        return SetPendingMessage(err::kScreenStructError, file_name, false);
      }
      if (const ErrCode e = parseField(content, &out->fields[out->field_count])) {
        return SetPendingMessage(e, content, false);
      }
      ++out->field_count;
    } else if (kind == '0') {
      int16_t row = 0, column = 0;
      if (content.length < 5 || !twoDigits(content, 1, &row) || !twoDigits(content, 3, &column) ||
          row < 1 || column < 1) {
        return SetPendingMessage(err::kScreenStructError, content, false);
      }
      const StrVal text{content.text + 5, static_cast<uint16_t>(content.length - 5)};
      if (row == 1 && column == 1 && text.length > 0 && text[0] == '<') {
        out->strip = text.length > 3 ? StrVal{text.text + 3, static_cast<uint16_t>(text.length - 3)}
                                     : kEmptyText;
      } else if (collect_texts) {
        if (const ErrCode e = EnvAppend(env::kSecondQueue, content)) return e;
      } else {
        out->labels[out->label_count++] = RecordedLabel{row, column, text};
      }
    }
  }
  return 0;
}

}  // namespace

ErrCode ScreenDefLoad(const ScreenLoadRequest& request, uint16_t* index) noexcept {
  if (index != nullptr) *index = kNotFound;
  if (const ErrCode e = StrCheck(request.file)) return e;
  if (const ErrCode e = StrCheck(request.name)) return e;
  ClearIntegerBits(sysint::kScrStat, kScrStatLoadClear);
  const uint16_t load_flags = static_cast<uint16_t>(IntegerVar(sysint::kScrStat));

  const auto finish = [](ErrCode result) noexcept {
    ClearIntegerBits(sysint::kScrStat, kScrStatEndClear);
    return result;
  };

  if (request.name.length != 0) {
    const uint16_t found = ScreenDefFind(request.name);
    if (found != kNotFound) {
      (void)ScreenDefSelect(found);
      screendef::ApplyScreenSize(ScreenDefAt(found)->screen_size, request.columns, request.rows);
      if (index != nullptr) *index = found;
      return finish(0);
    }
  }

  AreaFrame frame;
  const StrVal ppn = NameOfKind(request.file, kind::kParameters);
  const StrVal pan = NameOfKind(request.file, kind::kScreen);
  if (const ErrCode e = StrCheck(ppn)) return finish(e);
  if (const ErrCode e = StrCheck(pan)) return finish(e);

  ErrCode pushed = ParamBlockLoad(ppn, kParameterLayout, request.number);
  if (pushed == kNotFound) pushed = ParamBlockPush(kEmptyText);
  if (pushed != 0) return finish(pushed);
  const StrVal block = AreaPushCopy(ParamBlockTop());

  ErrCode result = StrCheck(block);
  if (result == 0) {
    int16_t size[kScreenSizeValues] = {};
    screendef::ParseScreenSize(ScreenKeywordIn(block, Lit("SCREENSIZE$"), 0), size);
    screendef::ApplyScreenSize(size, request.columns, request.rows);
  }
  ParsedScreen parsed;
  const uint16_t first = EnvCount(env::kLineQueue);
  if (result == 0) {
    uint16_t queued = 0;
    result = queueLines(pan, request.number, &queued);
    if (result == err::kFileNotFound) {
      DropQueuedLines(first);
      queued = 0;
      result = (load_flags & kScrStatNoScreenFile) != 0
                   ? 0
                   : SetPendingMessage(err::kFileNotFound, pan, false);
    }
    if (result == 0) {
      result = parseQueued(first, queued, pan, (load_flags & kScrStatCollectTexts) != 0,
                           &parsed);
    }
  }
  DropQueuedLines(first);

  if (result == 0) {
    ScreenBuildOptions options;
    options.main_file = request.main_file;
    options.load_flags = load_flags;
    options.columns = request.columns;
    screendef::BuildInput in;
    in.fields = parsed.fields;
    in.count = parsed.field_count;
    in.name = request.name;
    in.params = block;
    in.options = &options;
    in.labels = parsed.labels;
    in.label_count = parsed.label_count;
    in.strip_text = parsed.strip;
    result = screendef::Build(in, index);
  }
  (void)ParamBlockPop();
  return finish(result);
}

}  // namespace zuda
