// The new-report wizard: its dialogs, the limit fields, the report list entries and the print
// document. See report_command.h.
#include <cstring>

#include "app/report_command.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/dictionary.h"
#include "expr/param_blocks.h"
#include "format/masks.h"
#include "messages/catalog.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screens/accept.h"
#include "screens/dialogs.h"
#include "config/app_paths.h"

namespace zuda {

namespace {

constexpr uint16_t kListEntryLayout = 1;
constexpr StrVal kTitlesKeyword = Lit("FD$");
constexpr StrVal kHiddenKeyword = Lit("HIDDEN$");
constexpr StrVal kListFileMask = Lit("\\\\report.ppn");
constexpr StrVal kLineEnd = Lit("\r\n");

// Types whose labels stand right-aligned over their column.
constexpr StrVal kRightAlignedTypes = Lit("NL123456789");
// The operator list of the expression language; the limits use items 11, 12 and 13.
constexpr StrVal kOperatorList = Lit("*,/,!,%,\xF7,+,-,=,>,<,==,>=,<=,<>,&,|,@,&&,||,@@");
constexpr uint16_t kOperatorEqual = 11;
constexpr uint16_t kOperatorFrom = 12;
constexpr uint16_t kOperatorTo = 13;
// Items of message 0080 that name the two limits of a range.
constexpr uint16_t kWordFrom = 4;
constexpr uint16_t kWordTo = 5;

// The file-type texts of AskFileName (messages 0060 + kind) and their patterns.
constexpr uint16_t kFileTypeMessageBase = 60;
constexpr const char* kFileTypePatterns[] = {"*.*",   "*.DAT", "*.PAN", "*.PDC", "*.PRX",
                                             "*.VLA", "*.PMT", "*.PDF", "*.TXT"};
constexpr uint16_t kFileTypeCount = 9;

// The first line of the print document (page number) and the start of its title line.
constexpr StrVal kPageNumberLine = Lit(" 1  1Pg.\\  \\\x17 FN$TRIM(_DEVPAG)\r\n");
constexpr StrVal kTitleLineStart = Lit(" 3  1");
constexpr char kGroupMarker = 25;

// Item n of a values list, unquoted and trimmed (a view).
StrVal answer(StrVal values, uint16_t n) noexcept {
  return TrimBlanks(Unquote(TrimBlanks(Item(values, ',', n), kTrimBoth)), kTrimBoth);
}

bool hasQuote(StrVal text) noexcept {
  return FindChar(text, 0, '\'', true) != kNotFound || FindChar(text, 0, '"', true) != kNotFound;
}

// Pushes `count` copies of a character.
StrVal repeat(char c, uint32_t count) noexcept {
  if (count > 0xFFFF) return ErrStr(err::kStringTooLong);
  const char* p = AreaPushBytes(static_cast<uint16_t>(count), static_cast<uint8_t>(c));
  if (p == nullptr && count != 0) return ErrStr(err::kOutOfMemory);
  return count == 0 ? AreaPushCopy(kEmptyText) : StrVal{p, static_cast<uint16_t>(count)};
}

// "KEYWORD=" + the value in double quotes (single quotes when it holds a double one). Pushed.
StrVal keywordLine(StrVal keyword, StrVal value) noexcept {
  AreaFrame frame;
  const StrVal quoted = Quote(value, '"');
  if (quoted.IsError()) return quoted;
  return frame.Return(AreaConcat(AreaConcat(keyword, Lit("=")), quoted));
}

// Appends a line to a "\r\n"-separated list of lines. Pushed.
StrVal addLine(StrVal lines, StrVal line) noexcept { return AreaJoin(lines, kLineEnd, line); }

// ---- parameter files ----------------------------------------------------------------------------

struct EntryLines {
  uint32_t code = 0;
  StrVal lines = kEmptyText;
};

ErrCode writeText(uint16_t slot, StrVal text) noexcept {
  if (text.length == 0) return 0;
  return FileWriteAll(slot, kFileEnd, text) == 0 ? ErrCode{0} : err::kFileIo;
}

// Writes each line of the entry as "NN text\r\n".
ErrCode writeEntry(uint16_t slot, const EntryLines& entry) noexcept {
  StrVal rest = entry.lines;
  while (rest.length != 0) {
    AreaFrame frame;
    const uint16_t end = FindText(rest, kLineEnd, true);
    const StrVal text{rest.text, end == kNotFound ? rest.length : end};
    const StrVal out = AreaFormat(0xFFFF, "%2u %.*s\r\n", static_cast<unsigned>(entry.code),
                                  static_cast<int>(text.length), text.text);
    if (const ErrCode e = StrCheck(out)) return e;
    if (const ErrCode e = writeText(slot, out)) return e;
    if (end == kNotFound) break;
    rest = StrVal{rest.text + end + 2, static_cast<uint16_t>(rest.length - end - 2)};
  }
  return 0;
}

// Copies the lines of `in` whose entry code c satisfies low < c < high (low -1: no lower
// bound; high 0xFFFFFFFF: no upper bound), in file order.
ErrCode copyLines(uint16_t in, uint16_t out, int64_t low, int64_t high) noexcept {
  if (in == kNotFound) return 0;
  if (FileSeek(in, 0) != 0) return err::kFileIo;
  for (;;) {
    AreaFrame frame;
    const StrVal line = FileReadToArea(in, kFileCurrent, kReadLine);
    if (line.IsError()) return 0;
    const int64_t code = ParamLineCode(line, kListEntryLayout);
    if (code <= low || code >= high) continue;
    if (const ErrCode e = writeText(out, line)) return e;
    if (const ErrCode e = writeText(out, kLineEnd)) return e;
  }
}

// Replaces the entries (ascending codes) of a parameter file in one rewrite.
ErrCode replaceEntries(StrVal file, const EntryLines* entries, uint16_t count) noexcept {
  AreaFrame frame;
  const StrVal temporary = TempPath(FileKindExtension(kind::kParameters));
  if (const ErrCode e = StrCheck(temporary)) return e;
  const uint16_t out = FileOpen(temporary, fileflag::kWrite);
  if (FileOpenFailed(out)) return err::kFileIo;
  const bool exists = FileExists(file) == 0;
  uint16_t in = exists ? FileOpen(file, fileflag::kReadQuiet) : kNotFound;
  if (FileOpenFailed(in)) in = kNotFound;
  if (exists && in == kNotFound) {
    FileClose(out);
    (void)FileDelete(temporary);
    return SetPendingMessage(err::kFileIo, file, false);
  }

  ErrCode result = 0;
  int64_t low = -1;
  for (uint16_t i = 0; i < count && result == 0; ++i) {
    result = copyLines(in, out, low, entries[i].code);
    if (result == 0) result = writeEntry(out, entries[i]);
    low = entries[i].code;
  }
  if (result == 0) result = copyLines(in, out, low, INT64_MAX);
  if (in != kNotFound) FileClose(in);
  FileClose(out);
  if (result != 0) {
    (void)FileDelete(temporary);
    return SetPendingMessage(result, file, false);
  }

  // The old file stays, under a temporary name, until the new one has taken its place.
  StrVal backup = kEmptyText;
  if (exists) {
    backup = TempPath(FileKindExtension(kind::kParameters));
    if (backup.IsError() || FileRename(file, backup) != 0) {
      (void)FileDelete(temporary);
      return SetPendingMessage(err::kFileIo, file, false);
    }
  }
  if (FileRename(temporary, file) != 0) {
    // Best effort to put the old file back; the failed rename is what is reported.
    if (exists) (void)FileRename(backup, file);
    (void)FileDelete(temporary);
    return SetPendingMessage(err::kFileIo, file, false);
  }
  if (exists) (void)FileDelete(backup);
  return 0;
}

// ---- the print document -----------------------------------------------------------------------

struct ColumnPlan {
  uint32_t width = 0;  // the label row's width: the field widths and one blank between fields
  uint16_t page = 0;   // the page width
  uint16_t column = 1; // where the table starts
};

ColumnPlan planColumns(StrVal fields) noexcept {
  ColumnPlan plan;
  const uint16_t count = ItemCount(fields, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    const FieldRef ref = ResolveFieldRef(TrimBlanks(Item(fields, ',', i), kTrimBoth));
    if (ref.result != 0) continue;
    plan.width += ref.width + (plan.width != 0 ? 1u : 0u);
  }
  const uint16_t w = plan.width > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(plan.width);
  plan.page = FirstAtLeast(kPageWidths, kPageWidthCount, w);
  plan.column = static_cast<uint16_t>((plan.page - w) / 2 + 1);
  return plan;
}

// The blanks after the last mask of the record line: as many as the table's starting column,
// but never so many that the line passes the page width. A record line one column too wide
// would wrap onto a line of its own after every record.
uint32_t trailingBlanks(const ColumnPlan& plan) noexcept {
  const uint32_t used = plan.column - 1u + plan.width;
  const uint32_t room = plan.page > used ? plan.page - used : 0;
  return plan.column < room ? plan.column : room;
}

// The label of a field: its name cut to the width and padded to it. Pushed.
StrVal fieldLabel(const FieldRef& ref) noexcept {
  AreaFrame frame;
  StrVal name = FieldName(ref.file_number, ref.field_number);
  if (name.length > ref.width) name.length = ref.width;
  const StrVal padding = repeat(' ', ref.width - name.length);
  const bool right = FindChar(kRightAlignedTypes, 0, ref.type, true) != kNotFound;
  return frame.Return(right ? AreaConcat(padding, name) : AreaConcat(name, padding));
}

// The edit mask of a field's column: the default mask of its type and width, or a text mask of
// its width for the types without one. Pushed.
StrVal fieldMask(const FieldRef& ref) noexcept {
  AreaFrame frame;
  const StrVal mask = DefaultMask(ref.type, ref.width, true);
  if (mask.IsError()) return mask;
  if (!mask.empty() || ref.width == 0) return frame.Return(mask);
  return frame.Return(repeat('\\', ref.width));
}

}  // namespace

StrVal PrintDocumentText(StrVal title, uint16_t f, StrVal fields, uint16_t* page_width) noexcept {
  (void)f;
  if (const ErrCode e = StrCheck(title)) return ErrStr(e);
  if (const ErrCode e = StrCheck(fields)) return ErrStr(e);
  AreaFrame frame;
  const ColumnPlan plan = planColumns(fields);
  if (page_width != nullptr) *page_width = plan.page;

  StrVal labels = kEmptyText;
  StrVal dashes = kEmptyText;
  StrVal masks = kEmptyText;
  const uint16_t count = ItemCount(fields, ',');
  bool any = false;
  for (uint16_t i = 1; i <= count; ++i) {
    const FieldRef ref = ResolveFieldRef(TrimBlanks(Item(fields, ',', i), kTrimBoth));
    if (ref.result != 0) continue;
    const StrVal blank = any ? Lit(" ") : kEmptyText;
    labels = AreaConcat(AreaConcat(labels, blank), fieldLabel(ref));
    dashes = AreaConcat(AreaConcat(dashes, blank), repeat('-', ref.width));
    masks = AreaConcat(AreaConcat(masks, any ? Lit("|") : kEmptyText), fieldMask(ref));
    if (const ErrCode e = StrCheck(masks)) return ErrStr(e);
    any = true;
  }
  if (const ErrCode e = StrCheck(labels)) return ErrStr(e);
  if (const ErrCode e = StrCheck(dashes)) return ErrStr(e);

  const uint16_t centre = title.length < plan.page ? (plan.page - title.length) / 2 : 0;
  const StrVal title_line =
      AreaConcat(AreaConcat(kTitleLineStart, repeat(' ', centre)), AreaConcat(title, kLineEnd));
  const StrVal start = AreaFormat(8, "%3u", static_cast<unsigned>(plan.column));
  const StrVal label_line = AreaConcat(AreaConcat(Lit(" 6"), start), AreaConcat(labels, kLineEnd));
  const StrVal dash_line = AreaConcat(AreaConcat(Lit(" 7"), start), AreaConcat(dashes, kLineEnd));
  const StrVal group_line = AreaConcat(
      AreaConcat(AreaConcat(Lit(" 8"), start), AreaConcat(masks, repeat(' ', trailingBlanks(plan)))),
      AreaConcat(AreaChar(kGroupMarker), fields));
  StrVal text = AreaConcat(kPageNumberLine, title_line);
  text = AreaConcat(text, AreaConcat(label_line, dash_line));
  text = AreaConcat(text, group_line);
  if (const ErrCode e = StrCheck(text)) return ErrStr(e);
  return frame.Return(text);
}

StrVal ReportListFileName() noexcept {
  AreaFrame frame;
  const StrVal prefix = AreaPushCopy(Item(EnvRead(env::kRuntime, env::kApName), ',', 1));
  const StrVal name = TextMask(kListFileMask, prefix);
  if (name.IsError()) return name;
  return frame.Return(AppPathJoin(name, apppath::kData));
}

ErrCode ReplaceParameterEntry(StrVal file, uint32_t entry, StrVal lines) noexcept {
  if (const ErrCode e = StrCheck(file)) return e;
  if (const ErrCode e = StrCheck(lines)) return e;
  const EntryLines one{entry, lines};
  return replaceEntries(file, &one, 1);
}

StrVal LimitFieldsFor(uint16_t f, uint16_t n, char letter) noexcept {
  AreaFrame frame;
  const StrVal name = AreaPushCopy(FieldName(f, n));
  const char type = FieldType(f, n);
  const unsigned width = FieldWidth(f, n);
  auto one = [&](StrVal word, uint16_t op) noexcept {
    const StrVal operator_text = Item(kOperatorList, ',', op);
    return AreaFormat(0xFFFF, "'%.*s %.*s:':'%c%u':%.*s{}%.*s", static_cast<int>(name.length),
                      name.text, static_cast<int>(word.length), word.text, type, width,
                      static_cast<int>(name.length), name.text,
                      static_cast<int>(operator_text.length), operator_text.text);
  };
  if (letter == 'L') {
    const StrVal words = AreaPushCopy(MessageText("0080"));
    const StrVal from = one(TrimBlanks(Item(words, ',', kWordFrom), kTrimBoth), kOperatorFrom);
    const StrVal to = one(TrimBlanks(Item(words, ',', kWordTo), kTrimBoth), kOperatorTo);
    return frame.Return(AreaJoin(from, Lit(","), to));
  }
  if (letter == 'S') return frame.Return(one(kEmptyText, kOperatorEqual));
  return frame.Return(kEmptyText);
}

LimitSpecs BuildLimitSpecs(uint16_t f) noexcept {
  LimitSpecs specs;
  AreaFrame frame;
  const uint16_t count = FileFieldCount(f) < kLimitFieldsOffered ? FileFieldCount(f)
                                                                : kLimitFieldsOffered;
  StrVal question = kEmptyText;
  for (uint16_t n = 1; n <= count; ++n) {
    const StrVal name = FieldName(f, n);
    const StrVal item = AreaFormat(0xFFFF, "'%.*s(L/S):':'A1'", static_cast<int>(name.length),
                                   name.text);
    question = AreaJoin(question, Lit(","), item);
  }
  if (const ErrCode e = StrCheck(question)) {
    specs.result = e;
    frame.Return(kEmptyText);
    return specs;
  }
  StrVal fields = kEmptyText;
  if (count != 0) {
    const StrVal title = AreaPushCopy(MessageText("0086"));
    const AcceptResult answers = Accept(title, question);
    if (answers.result == 0) {
      for (uint16_t n = 1; n <= count; ++n) {
        AreaFrame one;
        const StrVal given = CaseConvert(ItemTrim(Item(answers.values, ',', n)), kToUpper);
        if (given.IsError() || given.empty()) continue;
        if (specs.first_field == 0) specs.first_field = n;
        const StrVal limit = LimitFieldsFor(f, n, given.text[0]);
        if (limit.IsError()) {
          specs.result = StrCheck(limit);
          break;
        }
        const StrVal joined = AreaJoin(fields, Lit(","), limit);
        if (joined.IsError()) {
          specs.result = StrCheck(joined);
          break;
        }
        fields = joined;
        (void)one.Keep({&fields});
      }
    } else if (answers.result != err::kUserCanceled) {
      specs.result = answers.result;
    }
  }
  if (specs.result != 0) fields = kEmptyText;
  specs.fields = frame.Return(fields);
  return specs;
}

StrVal AskFileName(uint16_t kind_number, bool with_title) noexcept {
  AreaFrame frame;
  StrVal title = kEmptyText;
  if (with_title && kind_number < kFileTypeCount) {
    char code[5];
    code[0] = '0';
    code[1] = '0';
    code[2] = static_cast<char>('0' + (kFileTypeMessageBase + kind_number) / 10);
    code[3] = static_cast<char>('0' + (kFileTypeMessageBase + kind_number) % 10);
    code[4] = 0;
    const StrVal types = AreaPushCopy(MessageText(StrVal{code, 4}));
    title = ReplaceAll(Item(types, ',', 1), Lit("%s"), StrFromC(kFileTypePatterns[kind_number]),
                       true);
    if (title.IsError()) title = kEmptyText;
  }
  const StrVal field = AreaPushCopy(Item(MessageText("0056"), ',', 1));
  const AcceptResult answer_given = Accept(title, field);
  if (answer_given.result != 0) return frame.Return(kEmptyText);
  return frame.Return(answer(answer_given.values, 1));
}

ErrCode WriteReport(const NewReport& report) noexcept {
  AreaFrame frame;
  if (hasQuote(report.title)) return SetPendingMessage(err::kBadInputData, report.title, false);
  const StrVal list_file = ReportListFileName();
  if (const ErrCode e = StrCheck(list_file)) return e;

  uint16_t page = 0;
  const StrVal document = PrintDocumentText(report.title, report.file, report.fields, &page);
  if (const ErrCode e = StrCheck(document)) return e;

  // The titles listed so far.
  StrVal titles = kEmptyText;
  StrVal hidden = kEmptyText;
  const uint16_t depth = ParamBlockDepth();
  const ErrCode loaded = ParamBlockLoad(list_file, kListEntryLayout, 0, nullptr);
  if (loaded == 0) {
    titles = ParamBlockValue(kTitlesKeyword);
    hidden = ParamBlockValue(kHiddenKeyword);
  }
  while (ParamBlockDepth() > depth) (void)ParamBlockPop();
  if (loaded != 0 && loaded != kNotFound) return loaded;
  if (const ErrCode e = StrCheck(titles)) return e;
  if (const ErrCode e = StrCheck(hidden)) return e;

  const StrVal quoted_title = Enclose(report.title, '\'');
  if (const ErrCode e = StrCheck(quoted_title)) return e;
  if (ItemIndex(titles, quoted_title, ',') != 0) {
    return SetPendingMessage(err::kFileExist, report.title, false);
  }
  const uint16_t number = static_cast<uint16_t>(ItemCount(titles, ',') + 1);
  // Entry codes stand in two columns.
  if (number > kMaxReportEntries) return SetPendingMessage(err::kFileOutBound, list_file, false);

  // Entry 0: the titles, and the hidden ones (kept as they were unless this one joins them).
  StrVal list_lines = keywordLine(kTitlesKeyword, AreaJoin(titles, Lit(","), quoted_title));
  const StrVal new_hidden = report.hidden ? AreaJoin(hidden, Lit(","), quoted_title) : hidden;
  if (!new_hidden.empty()) list_lines = addLine(list_lines, keywordLine(kHiddenKeyword, new_hidden));

  // Entry n: the report.
  StrVal lines = keywordLine(kTitlesKeyword, report.title);
  lines = addLine(lines, keywordLine(Lit("ACBOUND$"), report.limits));
  if (!report.multiline) {
    lines = addLine(lines, keywordLine(Lit("OPEN$"), FileLogicalName(report.file)));
    lines = addLine(lines, AreaFormat(32, "INDEX%%=%u", static_cast<unsigned>(report.key)));
  }
  lines = addLine(lines, keywordLine(Lit("DOCNAME$"), report.document));
  lines = addLine(lines, keywordLine(Lit("DEVICE$"),
                                     AreaFormat(32, " /WD=%u", static_cast<unsigned>(page))));
  if (const ErrCode e = StrCheck(list_lines)) return e;
  if (const ErrCode e = StrCheck(lines)) return e;

  // The document first: the list never names a document that was not written.
  if (const ErrCode e = FileWriteChecked(report.document, kFileReplace, document)) {
    return SetPendingMessage(e, report.document, false);
  }
  (void)MakeFolderPath(PathParts(list_file, part::kDrive | part::kDirectory));
  const EntryLines entries[2] = {{0, list_lines}, {number, lines}};
  return replaceEntries(list_file, entries, 2);
}

ErrCode NewReportWizard() noexcept {
  AreaFrame frame;
  const StrVal document_path = AreaPushCopy(EnvRead(env::kRuntime, env::kDocPath));
  if (const ErrCode e = StrCheck(document_path)) return e;

  ErrCode result = 0;
  do {
    // 1. The title (and, with a catalogue that asks for them, the two flags).
    const StrVal title_field = AreaPushCopy(Item(MessageText("0113"), ',', 1));
    const AcceptResult titled = Accept(kEmptyText, title_field);
    if (titled.result != 0) break;
    const StrVal title = answer(titled.values, 1);
    if (title.empty()) break;
    // Titles are stored between quotes: one that holds a quote is refused before the rest.
    if (hasQuote(title)) {
      result = SetPendingMessage(err::kBadInputData, title, false);
      break;
    }
    NewReport report;
    report.title = title;
    report.multiline = NumberReading(answer(titled.values, 2)) != 0;
    report.hidden = NumberReading(answer(titled.values, 3)) != 0;

    // 2. The table.
    const StrVal table_title = AreaPushCopy(MessageText("0085"));
    const uint16_t file = SelectionDialog(table_title, FileList(FilePathKind::kName),
                                          selection::kOwnWindow);
    if (file == 255) {
      result = err::kFeatureRemoved;
      break;
    }
    if (file == 0 || file == kNotFound || !IsDeclaredFile(file)) break;
    report.file = file;

    // 3. The limits.
    const LimitSpecs limits = BuildLimitSpecs(file);
    if (limits.result != 0) {
      result = limits.result;
      break;
    }
    if (limits.fields.empty()) break;
    report.limits = limits.fields;

    // 4. The fields.
    const uint16_t count = FileFieldCount(file);
    StrVal question = kEmptyText;
    for (uint16_t n = 1; n <= count; ++n) {
      const StrVal name = FieldName(file, n);
      question = AreaJoin(question, Lit(","),
                          AreaFormat(0xFFFF, "'%.*s:':'L1'::1", static_cast<int>(name.length),
                                     name.text));
    }
    if (const ErrCode e = StrCheck(question)) {
      result = e;
      break;
    }
    const StrVal fields_title = AreaPushCopy(MessageText("0096"));
    const AcceptResult chosen = Accept(fields_title, question);
    if (chosen.result != 0) break;
    StrVal references = kEmptyText;
    for (uint16_t n = 1; n <= count; ++n) {
      if (NumberReading(answer(chosen.values, n)) == 0) continue;
      references = AreaJoin(references, Lit(","), FieldRefText(file, n));
    }
    if (const ErrCode e = StrCheck(references)) {
      result = e;
      break;
    }
    if (references.empty()) break;
    report.fields = references;

    // 5. The print document's name.
    StrVal document = AskFileName(kAskPrintDocument, true);
    if (document.IsError() || document.empty()) break;
    if (PathParts(document, part::kExtension).empty()) {
      document = AppPathJoin(document, apppath::kData);
      if (const ErrCode e = StrCheck(document)) {
        result = e;
        break;
      }
    }
    // Another file of that name (another report's document, say) is not replaced unasked.
    if (FileExists(document) == 0 && !Confirm(AreaPushCopy(MessageText("0050")))) break;
    report.document = document;
    report.key = KeyLedByField(file, limits.first_field);

    result = WriteReport(report);
  } while (false);

  // Puts back the folder the wizard found; it only shrinks or keeps the item, which cannot fail.
  (void)EnvWrite(env::kRuntime, env::kDocPath, document_path);
  return result;
}

}  // namespace zuda
