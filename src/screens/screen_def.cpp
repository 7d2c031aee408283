// Screen definitions: the build from field records and a parameter block, the table of
// definitions in record table slot 4, and the accessors of fields and their parameters.
//
// The build works on scratch copies on the string area (the block with its FD$ list in front,
// the field records) and only at the end takes the definition's memory block and its slot-4
// element, so a failure leaves nothing behind.
#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "expr/eval.h"
#include "expr/store.h"
#include "expr/brackets.h"
#include "screens/geometry.h"
#include "screens/screen_def_internal.h"

namespace zuda {

namespace {

using screendef::Clean;
using screendef::CleanItem;
using screendef::LocateKeyword;

constexpr uint16_t kUpdateListSection = 7;

// A recorded label in the definition's block; the text lies in the block's text part.
struct LabelRecord {
  int16_t row;
  int16_t column;
  uint16_t offset;  // from the block's start
  uint16_t length;
};

uint16_t g_current = kNotFound;
uint32_t g_serial = 0;

// Gives a definition's block back when its element leaves slot 4 by a truncate or a table
// free (the program's end); released definitions have no block any more.
void releaseElement(void* element, uint16_t size) noexcept {
  if (size != sizeof(ScreenDef)) return;
  auto* def = static_cast<ScreenDef*>(element);
  if (def->block != nullptr) (void)BlockFree(owner::kScreens, def->block);
  def->block = nullptr;
}

bool isFree(const ScreenDef& def) noexcept { return def.block == nullptr; }

// Position (1-based) of `name` among the cleaned items of a comma list; 0 when absent.
uint16_t listPosition(StrVal list, StrVal name) noexcept {
  if (name.length == 0) return 0;
  const uint16_t count = ItemCount(list, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    if (StrEqual(CleanItem(list, i), name)) return i;
  }
  return 0;
}

// Offset of a view inside a base text as a reference; absent for an empty view.
ParamRef refOf(StrVal base, StrVal view) noexcept {
  if (view.IsError() || view.length == 0 || view.text < base.text ||
      view.text + view.length > base.text + base.length) {
    return kNoParamRef;
  }
  return ParamRef{static_cast<uint16_t>(view.text - base.text), view.length};
}

// The located value of a keyword (a view into the block), "" when absent.
StrVal located(StrVal block, StrVal keyword) noexcept {
  StrVal value;
  return LocateKeyword(block, keyword, &value, nullptr) ? value : kEmptyText;
}

// The keywords whose items the definition refers to by position: when one of them is set
// only as a variable, the build writes it into the block so that it has a position.
constexpr StrVal kReferencedKeywords[] = {Lit("ALARM$"),  Lit("ASSIGN$"),    Lit("PERFORM$"),
                                          Lit("UPDFIELDS$"), Lit("WINDOWS$"), Lit("SET$"),
                                          Lit("RELOPT%")};

// Pushed name + "=" + quoted value + ":" (the value in double quotes, or in single ones when
// it holds a double quote). kBadInputData when it holds both.
StrVal keywordEntry(StrVal name, StrVal value) noexcept {
  AreaFrame frame;
  const StrVal quoted = Quote(value, '"');
  if (quoted.IsError()) return quoted;
  const StrVal entry = AreaConcat(AreaConcat(AreaConcat(name, Lit("=")), quoted), Lit(":"));
  if (entry.IsError()) return entry;
  return frame.Return(entry);
}

// The block the definition keeps: the caller's block behind the FD$ list (when it had to be
// generated) and the referenced keywords that only variables set. Pushed.
StrVal workingBlock(StrVal params, const ScreenField* fields, uint16_t count,
                    uint16_t* field_count) noexcept {
  AreaFrame frame;
  StrVal front = kEmptyText;
  for (StrVal keyword : kReferencedKeywords) {
    StrVal value;
    if (LocateKeyword(params, keyword, &value, nullptr)) continue;
    const StrVal variable = screendef::KeywordVariable(keyword);
    if (variable.IsError() || variable.length == 0) continue;
    const StrVal name = screendef::LookupName(keyword);
    const StrVal entry = keywordEntry(name, variable);
    if (entry.IsError()) continue;  // a value with both quotes cannot be written: no position
    front = AreaConcat(front, entry);
    if (front.IsError()) return front;
  }

  StrVal fd;
  bool prefixed = false;
  const bool in_block = LocateKeyword(params, Lit("FD$"), &fd, &prefixed);
  if (!in_block) fd = screendef::KeywordVariable(Lit("FD$"));
  if (fd.IsError()) fd = kEmptyText;
  const uint16_t named = ItemCount(fd, ',');
  uint16_t n = count;
  if (n == 0 && named > 0) n = named;
  if (n > kMaxScreenFields) return ErrStr(err::kScreenStructError);
  *field_count = n;

  // FD$ names every field only when it has a non-empty item for each.
  bool complete = in_block && named >= n;
  for (uint16_t i = 1; complete && i <= n; ++i) complete = CleanItem(fd, i).length != 0;
  if (n > 0 && !complete) {
    StrVal list = kEmptyText;
    for (uint16_t i = 1; i <= n; ++i) {
      StrVal name = CleanItem(fd, i);
      if (name.length == 0) {
        name = ScreenFieldDefaultName(i, i <= count ? fields[i - 1].type : '\0');
      }
      list = i == 1 ? AreaPushCopy(name) : AreaConcat(AreaConcat(list, Lit(",")), name);
      if (list.IsError()) return list;
    }
    const StrVal keyword = prefixed ? screendef::LookupName(Lit("FD$")) : AreaPushCopy(Lit("FD$"));
    const StrVal entry = keywordEntry(keyword, list);
    if (entry.IsError()) return entry;
    front = AreaConcat(entry, front);
    if (front.IsError()) return front;
  }
  const uint32_t total = static_cast<uint32_t>(front.length) + params.length;
  if (total > 0xFFFF) return ErrStr(err::kStringTooLong);
  return frame.Return(AreaConcat(front, params));
}

int16_t integerOf(StrVal text) noexcept {
  if (text.IsError() || text.length == 0) return 0;
  return EvaluateInteger(text);
}

// File binding of one field from its FILEDEF$ item: NAME{f}, or "file;field".
ErrCode bindFromItem(StrVal item, ScreenField* field) noexcept {
  if (FindChar(item, 0, '{', true) != kNotFound) {
    const FieldRef ref = ResolveFieldRef(item);
    if (ref.result != 0) return ref.result;
    if (ref.field_number == 0) {
      return SetPendingMessage(err::kSyntaxError, item, false);
    }
    field->file = ref.file_number;
    field->field = ref.field_number;
    return 0;
  }
  if (FindChar(item, 0, ';', true) == kNotFound) {
    AreaFrame frame;
    SetPendingMessage(0, AreaConcat(Lit("Field:"), item), false);
    return err::kSyntaxError;
  }
  const int32_t file = NumberReading(Item(item, ';', 1));
  const int32_t number = NumberReading(Item(item, ';', 2));
  if (file < 1 || file > 255 || number < 1 || number > 0xFFFE) {
    AreaFrame frame;
    SetPendingMessage(0, AreaConcat(Lit("Field:"), item), false);
    return err::kDataOutBound;
  }
  if (const ErrCode e = CheckFieldNumber(static_cast<uint16_t>(file),
                                         static_cast<uint16_t>(number))) {
    return e;
  }
  field->file = static_cast<uint8_t>(file);
  field->field = static_cast<uint16_t>(number);
  return 0;
}

// Free element of slot 4 to reuse, or the count (a new element).
uint16_t elementForNew() noexcept {
  const uint16_t count = RecordCount(rslot::kScreenDefs);
  for (uint16_t i = 0; i < count; ++i) {
    const auto* def = static_cast<const ScreenDef*>(RecordAddress(rslot::kScreenDefs, i));
    if (def != nullptr && isFree(*def)) return i;
  }
  return count;
}

// Cuts free elements off the end of slot 4.
void trimFreeElements() noexcept {
  for (;;) {
    const uint16_t count = RecordCount(rslot::kScreenDefs);
    if (count == 0) return;
    const auto* def =
        static_cast<const ScreenDef*>(RecordAddress(rslot::kScreenDefs, count - 1));
    if (def == nullptr || !isFree(*def)) return;
    (void)RecordTruncate(rslot::kScreenDefs, static_cast<uint16_t>(count - 1));
  }
}

// The perform statement and update list of a field's own keyword (its FD$ name and "$").
void perFieldKeyword(StrVal block, StrVal name, ScreenField* field) noexcept {
  if (name.length == 0) return;
  AreaFrame frame;
  const StrVal keyword = AreaConcat(name, Lit("$"));
  StrVal value;
  if (keyword.IsError() || !LocateKeyword(block, keyword, &value, nullptr)) return;
  if (value.length == 0) return;
  // The second character is read as the value is written, quotes included: "_TOT#" is an
  // update list (the applets' running total), "X=1,B$" a perform statement and its list.
  StrVal written = value;
  if (!screendef::LocateKeywordText(block, keyword, &written)) written = value;
  if ((written.length >= 2 && written.text[1] == '_') ||
      (value.length >= 2 && value.text[1] == '_')) {
    field->refs[fieldref::kUpdFields] = refOf(block, value);
    return;
  }
  field->refs[fieldref::kPerform] = refOf(block, CleanItem(value, 1));
  field->refs[fieldref::kUpdFields] =
      refOf(block, TrimBlanks(RestAfterFirstItem(value, ','), kTrimBoth));
}

}  // namespace

// ---- building -------------------------------------------------------------------------------

StrVal ScreenFieldDefaultName(uint16_t n, char type) noexcept {
  return AreaFormat(16, ScreenTextType(type) ? "_SCRF%u$" : "_SCRF%u#", static_cast<unsigned>(n));
}

bool ScreenTextType(char type) noexcept {
  // P is a text as well: a password field holds what was typed.
  return type == 'A' || type == 'B' || type == 'C' || type == 'D' || type == 'F' || type == 'P';
}

namespace screendef {

void ParseScreenSize(StrVal value, int16_t (&size)[kScreenSizeValues]) noexcept {
  for (uint16_t k = 0; k < kScreenSizeValues; ++k) {
    const int32_t v = NumberReading(CleanItem(value, static_cast<uint16_t>(k + 1)));
    size[k] = static_cast<int16_t>(v < 0 ? 0 : (v > 0x7FFF ? 0x7FFF : v));
  }
}

void ApplyScreenSize(const int16_t (&size)[kScreenSizeValues], int16_t columns,
                     int16_t rows) noexcept {
  const auto value = [](int16_t v) noexcept { return v > 0 ? static_cast<uint16_t>(v) : kKeepValue; };
  const int16_t c = size[0] > 0 ? size[0] : columns;
  const int16_t r = size[1] > 0 ? size[1] : rows;
  if (c > 0 || r > 0) GridSetOverrideSize(value(c), value(r));
  if (size[2] > 0 || size[3] > 0 || size[4] > 0 || size[5] > 0) {
    GridSetOverrideLayout(value(size[2]), value(size[3]), value(size[4]), value(size[5]));
  }
}

namespace {

// The caller's records and texts before anything is read from the block.
ErrCode checkBuildInput(const BuildInput& in) noexcept {
  if (const ErrCode e = StrCheck(in.name)) return e;
  if (const ErrCode e = StrCheck(in.params)) return e;
  if (const ErrCode e = StrCheck(in.strip_text)) return e;
  if (in.count > 0 && in.fields == nullptr) return err::kBadInputData;
  if (in.label_count > 0 && in.labels == nullptr) return err::kBadInputData;
  if (in.count > kMaxScreenFields) {
    return SetPendingMessage(err::kScreenStructError, in.name, false);
  }
  for (uint16_t i = 0; i < in.count; ++i) {
    if (in.fields[i].status != 0) return static_cast<ErrCode>(in.fields[i].status);
  }
  return 0;
}

// The screen's own keywords: where the references stand, the index area of BOUNDS$, the first
// field to edit, the main file, the index mode, the key map, the identifiers and SCREENSIZE$.
void readScreenKeywords(StrVal block, uint16_t n, const ScreenBuildOptions& options,
                        ScreenDef* def) noexcept {
  def->reference_count = 0;
  def->field_count = n;
  def->load_flags = options.load_flags != 0xFFFF
                        ? options.load_flags
                        : static_cast<uint16_t>(IntegerVar(sysint::kScrStat));
  const StrVal fd = located(block, Lit("FD$"));
  def->set_ref = refOf(block, located(block, Lit("SET$")));
  def->ik1_ref = refOf(block, CleanItem(located(block, Lit("IK$(1)")), 1));
  def->relopt_ref = refOf(block, located(block, Lit("RELOPT%")));

  // Index area by the names of BOUNDS$.
  if (options.index_first != 0) {
    def->index_first = options.index_first;
    def->index_last = options.index_last >= options.index_first ? options.index_last
                                                                : options.index_first;
  } else if (n > 0) {
    const StrVal bounds = ScreenKeywordIn(block, Lit("BOUNDS$"), 0);
    const uint16_t first = listPosition(fd, CleanItem(bounds, 1));
    const uint16_t last = listPosition(fd, CleanItem(bounds, 2));
    if (first != 0 && first <= n) {
      def->index_first = first;
      def->index_last = last >= first && last <= n ? last : first;
    }
  }
  if (def->index_last > n) def->index_last = n;
  if (def->index_first > n) def->index_first = def->index_last = 0;

  const int16_t begin = integerOf(ScreenKeywordIn(block, Lit("BEGINFLD%"), 0));
  def->first_edit_field = begin > 1 ? static_cast<uint16_t>(begin - 1) : 0;
  def->update_base = EnvCount(kUpdateListSection);
  if (options.main_file != 0) {
    def->main_file = options.main_file;
  } else {
    const StrVal item = ScreenKeywordIn(block, Lit("FILEDEF$"), static_cast<uint16_t>(n + 1));
    if (!item.IsError() && item.length != 0) {
      def->main_file = static_cast<uint8_t>(FileNumberOf(item));
    }
  }
  def->index_mode = integerOf(ScreenKeywordIn(block, Lit("UNICNDX%"), 0)) != 0 ||
                            integerOf(ScreenKeywordIn(block, Lit("AUTONDX%"), 0)) != 0
                        ? 2
                        : 0;
  def->key_map = static_cast<uint8_t>(integerOf(ScreenKeywordIn(block, Lit("KEYMAP%"), 0)));
  (void)SetIntegerVar(sysint::kKeyMap, def->key_map);
  const int16_t ids = integerOf(ScreenKeywordIn(block, Lit("MAX_IDS_ATTR%"), 0));
  def->id_count = ids > 0 ? static_cast<uint16_t>(ids > 1024 ? 1024 : ids) : 0;
  ParseScreenSize(ScreenKeywordIn(block, Lit("SCREENSIZE$"), 0), def->screen_size);
}

// Per field: its references, widths and types from the block, and without PERFORM$ the field's
// own keyword.
void readFieldReferences(StrVal block, uint16_t n, ScreenField* work) noexcept {
  const StrVal fd = located(block, Lit("FD$"));
  const StrVal per_field[fieldref::kCount] = {
      fd,
      located(block, Lit("ASSIGN$")),
      located(block, Lit("ALARM$")),
      located(block, Lit("PERFORM$")),
      located(block, Lit("UPDFIELDS$")),
      located(block, Lit("WINDOWS$")),
  };
  StrVal perform_value;
  const bool has_perform = LocateKeyword(block, Lit("PERFORM$"), &perform_value, nullptr);
  const StrVal widths = ScreenKeywordIn(block, Lit("WIDTHS$"), 0);
  const StrVal types = ScreenKeywordIn(block, Lit("TYPES$"), 0);
  for (uint16_t i = 1; i <= n; ++i) {
    ScreenField& f = work[i - 1];
    for (uint16_t k = 0; k < fieldref::kCount; ++k) {
      f.refs[k] = refOf(block, CleanItem(per_field[k], i));
    }
    const int32_t width = NumberReading(CleanItem(widths, i));
    if (width > 0) f.display_width = static_cast<uint16_t>(width > 0xFFFF ? 0xFFFF : width);
    const int32_t type = NumberReading(CleanItem(types, i));
    if (type > 0 && type < 256) f.type = static_cast<char>(type);
    f.control = kNoWindow;
    if (!has_perform) {
      const StrVal var_name = CleanItem(fd, i);
      perFieldKeyword(block, var_name, &f);
    }
  }
}

// The lists of the block that decide each field's binding, editing and flags.
struct FieldLists {
  StrVal fd;
  StrVal filedef;
  StrVal hidden;
  StrVal noedit;
  StrVal edit;
  StrVal clear;
};

// A field without FILEDEF$ item on a screen loaded with flag 4 binds to the main file's field
// of its variable's name.
void bindByName(const ScreenDef& def, StrVal var_name, ScreenField* f) noexcept {
  if ((def.load_flags & 4) == 0 || def.main_file == 0 || var_name.length == 0) return;
  const uint16_t number = FieldNumberByName(def.main_file, var_name);
  if (number == kNotFound) return;
  const uint16_t width = FieldWidth(def.main_file, number);
  f->file = def.main_file;
  f->field = number;
  f->type = 'A';
  if (f->display_width == f->edit_length) f->display_width = width;
  f->stored_length = width;
  f->edit_length = width;
}

// Field i's place in the editing order: hidden, read-only, or its position in EDIT$ (else i).
int16_t editStateOf(const FieldLists& lists, const ScreenDef& def, const ScreenField& f,
                    uint16_t i, StrVal var_name) noexcept {
  if (var_name.length == 0) return static_cast<int16_t>(i);
  if (listPosition(lists.hidden, var_name) != 0) return editstate::kHidden;
  if ((listPosition(lists.noedit, var_name) != 0 ||
       (f.file != 0 && def.main_file != 0 && f.file != def.main_file)) &&
      i != def.first_edit_field) {
    return editstate::kReadOnly;
  }
  const uint16_t position = listPosition(lists.edit, var_name);
  return static_cast<int16_t>(position >= 1 && position <= kMaxScreenFields ? position : i);
}

uint16_t fieldFlagsOf(StrVal block, const ScreenDef& def, const ScreenField& f,
                      StrVal clear_item) noexcept {
  uint16_t flags = 0;
  if (clear_item.length == 0 || NumberReading(clear_item) == 0) flags |= fieldflag::kClear;
  if (f.file != 0) flags |= fieldflag::kBound;
  if (f.refs[fieldref::kAssign].present()) flags |= fieldflag::kAssign;
  if (f.file != 0 && f.file == def.main_file) flags |= fieldflag::kMainFile;
  if (f.refs[fieldref::kPerform].present()) flags |= fieldflag::kPerform;
  if (f.refs[fieldref::kUpdFields].present()) flags |= fieldflag::kUpdate;
  if (f.refs[fieldref::kWindows].present()) {
    const StrVal windows = StrVal{block.text + f.refs[fieldref::kWindows].offset,
                                  f.refs[fieldref::kWindows].length};
    const StrVal last = TrimBlanks(Item(windows, ';', ItemCount(windows, ';')), kTrimBoth);
    if (last.length != 0) flags |= fieldflag::kWindow;
  }
  // A hidden field has no control: it takes no place in the editing sequence.
  if (f.edit_state != editstate::kReadOnly && f.edit_state != editstate::kHidden) {
    flags |= fieldflag::kEditable;
  }
  if (f.refs[fieldref::kAlarm].present()) flags |= fieldflag::kAlarm;
  return flags;
}

// Bindings, editing order, flags, display widths and value offsets of every field.
ErrCode completeFields(StrVal block, StrVal name, const ScreenBuildOptions& options,
                       ScreenDef* def, ScreenField* work) noexcept {
  FieldLists lists;
  lists.fd = located(block, Lit("FD$"));
  lists.filedef = ScreenKeywordIn(block, Lit("FILEDEF$"), 0);
  lists.hidden = ScreenKeywordIn(block, Lit("HIDDEN$"), 0);
  lists.noedit = ScreenKeywordIn(block, Lit("NOEDIT$"), 0);
  if (!lists.noedit.IsError() && lists.noedit.length != 0) {
    lists.noedit = ExpandBrackets(lists.noedit, 0);
  }
  if (lists.noedit.IsError()) return StrCheck(lists.noedit);
  lists.edit = ScreenKeywordIn(block, Lit("EDIT$"), 0);
  lists.clear = ScreenKeywordIn(block, Lit("CLEAR$"), 0);
  const GridMetrics grid = GridActive();
  const int32_t columns = def->screen_size[0] > 0 ? def->screen_size[0]
                          : options.columns > 0   ? options.columns
                                                  : grid.columns;
  const int32_t column_offset = def->screen_size[2] > 0 ? def->screen_size[2] : grid.column_offset;
  uint32_t offset = 0;
  for (uint16_t i = 1; i <= def->field_count; ++i) {
    ScreenField& f = work[i - 1];
    const StrVal var_name = CleanItem(lists.fd, i);
    const StrVal binding = CleanItem(lists.filedef, i);
    if (binding.length != 0) {
      if (const ErrCode e = bindFromItem(binding, &f)) return e;
    } else {
      bindByName(*def, var_name, &f);
    }
    f.edit_state = editStateOf(lists, *def, f, i, var_name);
    f.flags = fieldFlagsOf(block, *def, f, CleanItem(lists.clear, i));
    if (columns > 0) {
      const int32_t room = columns - f.column - column_offset;
      if (room < static_cast<int32_t>(f.display_width)) {
        f.display_width = static_cast<uint16_t>(room > 0 ? room : 0);
      }
    }
    f.value_offset = static_cast<uint16_t>(offset);
    offset += f.stored_length;
    if (offset > 0xFFFF) return SetPendingMessage(err::kScreenStructError, name, false);
  }
  def->value_length = static_cast<uint16_t>(offset);
  return 0;
}

// The definition's block (fields, label records, identifier slots, then the texts) and its
// element in the table; the new definition becomes the current one.
ErrCode storeDefinition(const BuildInput& in, StrVal block, const ScreenField* work,
                        ScreenDef& def, uint16_t* index_out) noexcept {
  const uint16_t n = def.field_count;
  uint32_t label_text = 0;
  for (uint16_t k = 0; k < in.label_count; ++k) label_text += in.labels[k].text.length;
  const uint32_t fields_size = static_cast<uint32_t>(n) * sizeof(ScreenField);
  const uint32_t labels_size = static_cast<uint32_t>(in.label_count) * sizeof(LabelRecord);
  const uint32_t ids_size = 2u * 2u * def.id_count;
  const uint32_t texts_size = in.name.length + block.length + label_text + in.strip_text.length;
  const uint32_t total = fields_size + labels_size + ids_size + texts_size;
  if (fields_size + labels_size + ids_size + in.name.length + block.length > 0xFFFF ||
      label_text + in.strip_text.length > 0xFFFF) {
    return SetPendingMessage(err::kScreenStructError, in.name, false);
  }
  auto* memory = static_cast<char*>(BlockAlloc(owner::kScreens, total == 0 ? 1 : total, 0));
  if (memory == nullptr) return err::kOutOfMemory;
  def.block = memory;
  char* at = memory;
  def.fields = n > 0 ? reinterpret_cast<ScreenField*>(at) : nullptr;
  if (n > 0) std::memcpy(at, work, fields_size);
  at += fields_size;
  auto* label_records = reinterpret_cast<LabelRecord*>(at);
  def.labels = in.label_count > 0 ? label_records : nullptr;
  def.label_count = in.label_count;
  at += labels_size;
  def.id_keys = def.id_count > 0 ? reinterpret_cast<uint16_t*>(at) : nullptr;
  def.id_attributes = def.id_count > 0 ? reinterpret_cast<uint16_t*>(at) + def.id_count : nullptr;
  at += ids_size;
  if (in.name.length != 0) std::memcpy(at, in.name.text, in.name.length);
  def.name = StrVal{at, in.name.length};
  at += in.name.length;
  if (block.length != 0) std::memcpy(at, block.text, block.length);
  def.params = StrVal{at, block.length};
  at += block.length;
  for (uint16_t k = 0; k < in.label_count; ++k) {
    const RecordedLabel& label = in.labels[k];
    if (label.text.length != 0) std::memcpy(at, label.text.text, label.text.length);
    label_records[k] = LabelRecord{label.row, label.column,
                                   static_cast<uint16_t>(at - memory), label.text.length};
    at += label.text.length;
  }
  if (in.strip_text.length != 0) std::memcpy(at, in.strip_text.text, in.strip_text.length);
  def.strip_text = StrVal{at, in.strip_text.length};

  def.serial = ++g_serial;
  (void)RecordSetRelease(rslot::kScreenDefs, releaseElement);
  const uint16_t index = elementForNew();
  if (RecordSet(rslot::kScreenDefs, index, &def, sizeof(ScreenDef)) == nullptr) {
    (void)BlockFree(owner::kScreens, memory);
    return err::kStructMemError;
  }
  g_current = index;
  if (index_out != nullptr) *index_out = index;
  return 0;
}

}  // namespace

// The steps: check the input -> a working copy of the block -> the field records -> the
// screen's keywords -> each field's references -> bindings, editing and flags -> the stored
// definition.
ErrCode Build(const BuildInput& in, uint16_t* index_out) noexcept {
  if (index_out != nullptr) *index_out = kNotFound;
  if (const ErrCode e = checkBuildInput(in)) return e;

  AreaFrame frame;
  // The caller's block may be a view into the environment table, which lookups do not move
  // but the variable reads of the keyword rules might: work on a copy.
  const StrVal caller_block = AreaPushCopy(in.params);
  if (const ErrCode e = StrCheck(caller_block)) return e;
  uint16_t n = 0;
  const StrVal block = workingBlock(caller_block, in.fields, in.count, &n);
  if (const ErrCode e = StrCheck(block)) {
    if (e == err::kScreenStructError) return SetPendingMessage(e, in.name, false);
    return e;
  }

  // The field records, completed here and copied into the definition's block at the end.
  ScreenField* work = nullptr;
  if (n > 0) {
    work = reinterpret_cast<ScreenField*>(
        AreaPushBytes(static_cast<uint16_t>(n * sizeof(ScreenField)), 0));
    if (work == nullptr) return err::kOutOfMemory;
    for (uint16_t i = 0; i < n; ++i) work[i] = i < in.count ? in.fields[i] : ScreenField{};
  }

  ScreenDef def;
  readScreenKeywords(block, n, *in.options, &def);
  readFieldReferences(block, n, work);
  if (const ErrCode e = completeFields(block, in.name, *in.options, &def, work)) return e;
  return storeDefinition(in, block, work, def, index_out);
}

}  // namespace screendef

ErrCode ScreenDefBuild(const ScreenField* fields, uint16_t count, StrVal name, StrVal params,
                       const ScreenBuildOptions& options, uint16_t* index) noexcept {
  screendef::BuildInput in;
  in.fields = fields;
  in.count = count;
  in.name = name;
  in.params = params;
  in.options = &options;
  return screendef::Build(in, index);
}

// ---- the table ------------------------------------------------------------------------------

ScreenDef* ScreenDefAt(uint16_t index) noexcept {
  auto* def = static_cast<ScreenDef*>(RecordAddress(rslot::kScreenDefs, index));
  if (def == nullptr || RecordElementSize(rslot::kScreenDefs) != sizeof(ScreenDef) ||
      isFree(*def)) {
    return nullptr;
  }
  return def;
}

uint16_t ScreenDefFind(StrVal name) noexcept {
  if (name.IsError()) return kNotFound;
  uint16_t found = kNotFound;
  uint32_t newest = 0;
  const uint16_t count = RecordCount(rslot::kScreenDefs);
  for (uint16_t i = 0; i < count; ++i) {
    const ScreenDef* def = ScreenDefAt(i);
    if (def != nullptr && StrEqual(def->name, name) && def->serial >= newest) {
      newest = def->serial;
      found = i;
    }
  }
  return found;
}

uint16_t ScreenDefCurrentIndex() noexcept {
  return ScreenDefAt(g_current) != nullptr ? g_current : kNotFound;
}

ScreenDef* ScreenDefCurrent() noexcept { return ScreenDefAt(g_current); }

ErrCode ScreenDefSelect(uint16_t index) noexcept {
  if (ScreenDefAt(index) == nullptr) return err::kScreenStructError;
  g_current = index;
  return 0;
}

ErrCode ScreenDefAcquire(uint16_t index) noexcept {
  ScreenDef* def = ScreenDefAt(index);
  if (def == nullptr) return err::kScreenStructError;
  if (def->reference_count < 0x7FFF) ++def->reference_count;
  return 0;
}

ErrCode ScreenDefRelease(uint16_t index) noexcept {
  ScreenDef* def = ScreenDefAt(index);
  if (def == nullptr) return err::kScreenStructError;
  if (def->reference_count > 0) --def->reference_count;
  if (def->reference_count > 0) return 0;
  (void)BlockFree(owner::kScreens, def->block);
  *def = ScreenDef{};
  def->reference_count = -1;
  if (g_current == index) g_current = kNotFound;
  trimFreeElements();
  return 0;
}

void ScreenDefReleaseAll() noexcept {
  const uint16_t count = RecordCount(rslot::kScreenDefs);
  for (uint16_t i = 0; i < count; ++i) {
    ScreenDef* def = ScreenDefAt(i);
    if (def == nullptr) continue;
    def->reference_count = 0;
    (void)BlockFree(owner::kScreens, def->block);
    *def = ScreenDef{};
    def->reference_count = -1;
  }
  g_current = kNotFound;
  trimFreeElements();
}

// ---- fields ---------------------------------------------------------------------------------

StrVal ScreenDefParamText(const ScreenDef& def, ParamRef ref) noexcept {
  if (!ref.present() || static_cast<uint32_t>(ref.offset) + ref.length > def.params.length) {
    return kEmptyText;
  }
  return StrVal{def.params.text + ref.offset, ref.length};
}

StrVal ScreenFieldParam(const ScreenDef& def, uint16_t n, uint16_t which) noexcept {
  if (n == 0 || n > def.field_count || which >= fieldref::kCount) return kEmptyText;
  return ScreenDefParamText(def, def.fields[n - 1].refs[which]);
}

StrVal ScreenFieldVarName(const ScreenDef& def, uint16_t n) noexcept {
  return ScreenFieldParam(def, n, fieldref::kFd);
}

uint16_t ScreenFieldNumber(const ScreenDef& def, StrVal name) noexcept {
  if (name.IsError() || name.length == 0) return 0;
  for (uint16_t i = 1; i <= def.field_count; ++i) {
    if (StrEqual(ScreenFieldVarName(def, i), name)) return i;
  }
  return 0;
}

uint16_t ScreenFieldNumbers(const ScreenDef& def, StrVal names, uint16_t* out,
                            uint16_t capacity) noexcept {
  if (names.IsError() || out == nullptr) return 0;
  uint16_t count = 0;
  uint32_t begin = 0;
  for (uint32_t i = 0; i <= names.length; ++i) {
    if (i < names.length && names.text[i] != ',' && names.text[i] != ';') continue;
    const StrVal name =
        Clean(StrVal{names.text + begin, static_cast<uint16_t>(i - begin)});
    const uint16_t number = ScreenFieldNumber(def, name);
    if (number != 0 && count < capacity) out[count++] = number;
    begin = i + 1;
  }
  return count;
}

uint16_t ScreenFieldsByFlags(const ScreenDef& def, uint16_t mask, uint16_t first, uint16_t last,
                             uint16_t* out, uint16_t capacity) noexcept {
  if (out == nullptr) return 0;
  uint16_t count = 0;
  if ((mask & fieldflag::kEditable) != 0) {
    for (uint16_t i = 1; i <= def.field_count; ++i) {
      const ScreenField& f = def.fields[i - 1];
      if ((f.flags & fieldflag::kEditable) == 0) continue;
      if (f.edit_state < static_cast<int16_t>(first) || f.edit_state > static_cast<int32_t>(last)) {
        continue;
      }
      if (count >= capacity) break;
      // Insertion by editing order; equal orders keep field order.
      uint16_t at = count;
      while (at > 0 && def.fields[out[at - 1] - 1].edit_state > f.edit_state) {
        out[at] = out[at - 1];
        --at;
      }
      out[at] = i;
      ++count;
    }
    return count;
  }
  if (first == 0) first = 1;
  if (last > def.field_count) last = def.field_count;
  for (uint16_t i = first; i <= last && count < capacity; ++i) {
    if ((def.fields[i - 1].flags & mask) != 0) out[count++] = i;
  }
  return count;
}

StrVal ScreenFieldListText(const ScreenDef& def) noexcept {
  StrVal value;
  return LocateKeyword(def.params, Lit("FD$"), &value, nullptr) ? value : kEmptyText;
}

ErrCode ScreenFieldRecord(const ScreenDef& def, uint16_t n, ScreenField* out) noexcept {
  if (n == 0 || n > def.field_count || out == nullptr) return err::kDataOutBound;
  *out = def.fields[n - 1];
  return 0;
}

ValueSpan ScreenValueSpan(const ScreenDef& def, uint16_t n) noexcept {
  if (n == 0 || n > def.field_count) return ValueSpan{};
  return ValueSpan{def.fields[n - 1].value_offset, def.fields[n - 1].stored_length};
}

ScreenLabel ScreenDefLabel(const ScreenDef& def, uint16_t i) noexcept {
  if (i >= def.label_count || def.labels == nullptr) return ScreenLabel{};
  const LabelRecord& r = static_cast<const LabelRecord*>(def.labels)[i];
  return ScreenLabel{r.row, r.column,
                     StrVal{static_cast<const char*>(def.block) + r.offset, r.length}};
}

ErrCode ScreenDefSetIdAttribute(ScreenDef& def, uint16_t identifier, uint16_t attribute) noexcept {
  if (identifier == 0) return err::kBadInputData;
  uint16_t free_slot = kNotFound;
  for (uint16_t k = 0; k < def.id_count; ++k) {
    if (def.id_keys[k] == identifier) {
      def.id_attributes[k] = attribute;
      return 0;
    }
    if (def.id_keys[k] == 0 && free_slot == kNotFound) free_slot = k;
  }
  if (free_slot == kNotFound) return err::kStructMemError;
  def.id_keys[free_slot] = identifier;
  def.id_attributes[free_slot] = attribute;
  return 0;
}

uint16_t ScreenDefIdAttribute(const ScreenDef& def, uint16_t identifier) noexcept {
  for (uint16_t k = 0; k < def.id_count; ++k) {
    if (def.id_keys[k] == identifier) return def.id_attributes[k];
  }
  return 0;
}

}  // namespace zuda
