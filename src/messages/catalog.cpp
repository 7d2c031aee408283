// The message catalogue: the built-in texts, the language file and the lookup of a MsgCode.
//
// Lookup of a code text t (n = the number of its first four characters):
//  1. On the first lookup of the run (unless the run-time start holds the catalogue until it
//     loads it), the language file is looked for and loaded.
//  2. A loaded file that holds code n gives the bytes of n in the text store.
//  3. Otherwise a text longer than the code gives its inline default (from its sixth byte on).
//  4. Otherwise the built-in text: the entry of t in the built-in text chosen by t's code, up
//     to the next tab outside quotes; "" when t has no entry.
//
// Loading the language file (state 0 -> 1, and -> 2 after its first coded line): its lines are
// read whole into environment section 37 in file order (a file of 256 lines or more is not
// used), then taken off the front of the section one by one. Each line has every "\n" pair
// turned into "\r\n"; lines whose first four bytes do not read as a code of 1 .. 9999 are
// skipped, and so are lines whose code is not above the previous one (the offset table depends
// on ascending codes). Codes left out between two lines get empty texts. The texts are copied
// into one buffer on the string area and stored as item (9, 2) at the end.
#include "messages/catalog.h"

#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zuda {
namespace {

// Codes 0001-0039. The first text begins with a tab; every text ends with one.
constexpr char kCatalogText1[] =
    "\t0001 Unable to initialize String area"
    "\t0002 Unable to Complete Initialization"
    "\t0003 Memory Leaks Detected"
    "\t0004 File not found:%s"
    "\t0005 Process Completed Succesfully"
    "\t0006 Cancelled by user"
    "\t0007 No data Found"
    "\t0008 Warning "
    "\t0009 Error "
    "\t0010 Not defined"
    "\t0011 Yy,Nn"
    "\t0012 Information Message"
    "\t0013 Fatal Error Ocurred"
    "\t0014 Information Request"
    "\t0015 Permision Denied"
    "\t0016 Process in progress....."
    "\t0017 Bad params for screen field %s\r\n (%s)"
    "\t0018 Posible loss of data. Please Confirm"
    "\t0019 .,'0123456789.-D',' NY','  ,NO,YES'"
    "\t0020 Cancel"
    "\t0021 SQL Connection Fail"
    "\t0022 File Maintenance,Data Capture"
    "\t0023 Key not Found,End of file,,,Bad Key,Repeated Key,Concurrent Change. Update "
    "canceled,Data Change. Please confirm,Passwords do not match"
    "\t0024 Key Updated Canceled"
    "\t0025 Delete Record(s)?"
    "\t0026 View,Insert,Delete,Seek"
    "\t0027 Header Capture,Type of Document,Index search [PgDn/PgUp],Editing [PgDn/PgUp],Line "
    "editing,Summary editing,Data saved,New,Modify,Insert Mode,Maintenance Mode,Print "
    "Disabled,Print Enabled,Read Only"
    "\t0028 New,Top,Prev.,Next,Bottom,Search,Save,Delete"
    "\t0029 Cancel,Find,Save,Insert,Del.Line,Import,Del.Doc.,Print mode"
    "\t0030 Cancel,PgUp.,PgDn.,Save,Insert,Delete,Import,Mode"
    "\t0031 Process not defined"
    "\t0032 There are windows open (%i Screens, %i Windows)"
    "\t0033 Remember your Safety Copies\n\r\xBF"
    "Do you want to Close Program? (%i Screens, %i Windows)"
    "\t0034 Application Selector"
    "\t0035 You must stablish configuration settings in the default folder.\r\nPlease read the "
    "documentation"
    "\t0036 %s (Unknown Application)"
    "\t0037 Only available at Index area"
    "\t0038 Only available in Maintenance Mode,For appending data is recommended to use "
    "Insertion Mode"
    "\t0039 Continue?\t";

// Codes 0040-0089.
constexpr char kCatalogText2[] =
    "0040 View Log?"
    "\t0041 HtmlPage not defined"
    "\t0042 Html Parser/Nav Error"
    "\t0043 Html environ initialization Error"
    "\t0044 DefParms File Load Error"
    "\t0045 Parsing page Error"
    "\t0046 Control Command Error"
    "\t0047 Form Log failure"
    "\t0048 Query Params Error"
    "\t0049 Choose Selection"
    "\t0050 OverWrite?"
    "\t0051 Transaction Confirmation"
    "\t0052 No Transaction mode defined"
    "\t0053 No Transaction table defined"
    "\t0054 Extern SQL table not defined"
    "\t0055 Transaction Data Needed"
    "\t0056 'File Name:':'A40'"
    "\t0057 Transaction Bounds"
    "\t0058 Import Window"
    "\t0059 Deleting %s in %s,Updating %s in %s"
    "\t0060 All Files (%s),%s"
    "\t0061 FileStruct Files (%s),%s"
    "\t0062 Screen Files (%s),%s"
    "\t0063 Print Document Files (%s),%s"
    "\t0064 Script Files (%s),%s"
    "\t0065 AppSelect Files (%s),%s"
    "\t0066 Menu Files (%s),%s"
    "\t0067 PDF Files (%s),%s"
    "\t0068 Text Files (%s),%s"
    "\t0070 Help"
    "\t0071 Help Pages"
    "\t0072 Help Page not defined"
    "\t0073 Untitled Window #%s"
    "\t0074 Variables and Functions"
    "\t0075 About Box"
    "\t0077 PgUp/PgDn Avail."
    "\t0080 (Bigger than),(Smaller than),(Equal to),(From),(To)  ,(No Equal to)"
    "\t0081 Report Limits Capture"
    "\t0082 Device Selection"
    "\t0083 Speed:,Parity:,Lines:,Width:,Step:,View:"
    "\t0084 No Selection done"
    "\t0085 Table Selection"
    "\t0086 Limit Fields Selection"
    "\t0087 Relational Update"
    "\t0088 Target File"
    "\t0089 Relative,Secuential,Delimited,List\t";

// Codes 0090 and above. The menu entries 0110, 0111 and 0120 hold tabs inside their quotes.
constexpr char kCatalogText3[] =
    "0090 Database access"
    "\t0091 'Host:':'A30'::%s,'Database:':'A30'::%s,'User:':'A30'::%s,'Password:':'P30'::%s,"
    "'Remember (Y/N):':'L1'"
    "\t0092 'Host:':'A30'::%s,'Database:':'A30','User:':'A30'::'postgres','Password:':'P30'"
    "\t0093 'Host:':'A30'::%s,'User:':'A30'::'postgres','Password:':'P30'"
    "\t0094 'Relational Update Type:':'N1'"
    "\t0095 'Target File:':'A255'::'%s','Append mode:':'L1'::'1'"
    "\t0096 Fields Selection"
    "\t0097 Save this Configuration?"
    "\t0098 Transaction selector"
    "\t0099 Update Expresion"
    "\t0100 'Update Expresion:':'A256'"
    "\t0101 Counted %s rows in %s"
    "\t0110 'Reports','\tCreate New,[$]','\tReports,[$]%APNAME%report.ppn'"
    "\t0111 'Transactions','\tExport','\t\tRelative,[$]4','\t\tSecuential,[$]20',"
    "'\t\tDelimited,[$]52','\t\tList,[$]16404','\tImport','\t\tRelative,[$]5',"
    "'\t\tSecuential,[$]21','\t\tDelimited,[$]53','\tIntern','\t\tCounter,[$]128',"
    "'\t\tSelf Update,[$]1','\t\tRelational Update,[$]3','\t\tRelational Unupdate,[$]11',"
    "'\t\tDeletion,[$]8','\tPredefinined,[$]0'"
    "\t0112 Extern Program has terminated with error code %s"
    "\t0113 'Document Title:':'A40','Multiline:':'L1','Avoid in Menu:':'L1'"
    "\t0114 Report Selection"
    "\t0115 Last session uncorrectly closed. Recovering data"
    "\t0116 'New Database:':'A20'"
    "\t0117 'January,February,March,April,May,June,July,August,September,October,November,"
    "December','[M] [D],[Y]'"
    "\t0118 'Server Backup Folder:':'A50'::'%s','Lan Backup Folder:':'A50'::'%s'"
    "\t0119 'Reorganization,Reorg'"
    "\t0120 'Help','\tHelp,Help','\tAbout,Help About'"
    "\t0121 Only Server Side Copy was done"
    "\t0130 Exit,Print,Save\t";


constexpr uint16_t kCodeLength = 4;
constexpr uint16_t kTextStart = 5;  // an entry's or a line's text starts at its sixth byte
constexpr int32_t kLastCode = 9999;
constexpr char kEntrySeparator = '\t';

MessageCatalog g_catalog;

// The number of a code text: its first four bytes read as a number; 0 unless that is 1..9999.
uint16_t codeNumber(StrVal code) noexcept {
  if (code.IsError() || code.length == 0) return 0;
  const StrVal head{code.text, code.length < kCodeLength ? code.length : kCodeLength};
  const int32_t n = NumberReading(head);
  return n > 0 && n <= kLastCode ? static_cast<uint16_t>(n) : 0;
}

bool hasStoredText(uint16_t n) noexcept {
  return n != 0 && g_catalog.state == CatalogState::kLoaded && n >= g_catalog.first_code &&
         n <= g_catalog.last_code;
}

// The bytes of code n in the text store; "" when the store no longer holds them.
StrVal storedText(uint16_t n) noexcept {
  const uint16_t index = static_cast<uint16_t>(n - g_catalog.first_code);
  const uint16_t end = g_catalog.end_offsets[index];
  const uint16_t begin = index == 0 ? 0 : g_catalog.end_offsets[index - 1];
  const StrVal store = EnvRead(env::kSystemTexts, env::kMessageTexts);
  if (store.IsError() || end > store.length || begin > end) return kEmptyText;
  return StrVal{store.text + begin, static_cast<uint16_t>(end - begin)};
}

void removeLinesFrom(uint16_t first) noexcept {
  while (EnvCount(env::kLineQueue) > first) (void)EnvDelete(env::kLineQueue, first);
}

// Reads every line of the file, whole, onto the end of section 37. False when the file does not
// open, a line does not fit into the environment, or it has kMaxLanguageLines lines or more.
bool readLines(StrVal name) noexcept {
  const uint16_t slot = FileOpen(name, fileflag::kReadQuiet);
  if (FileOpenFailed(slot)) return false;
  bool complete = true;
  for (uint16_t lines = 0;; ++lines) {
    const StrVal buffer = AreaFreeSpace();
    if (buffer.IsError() || buffer.length == 0) {
      complete = false;
      break;
    }
    const uint16_t got = FileRead(slot, kFileCurrent, kReadLine,
                                  const_cast<char*>(buffer.text), buffer.length);
    if (got == kFileFail) break;
    if (lines + 1 >= kMaxLanguageLines ||
        EnvAppend(env::kLineQueue, StrVal{buffer.text, got}) != 0) {
      complete = false;
      break;
    }
  }
  FileClose(slot);
  return complete;
}

// Copies text to out, every "\n" pair (backslash, letter n) becoming "\r\n"; same length.
void copyWithLineBreaks(StrVal text, char* out) noexcept {
  for (uint16_t i = 0; i < text.length; ++i) {
    if (text.text[i] == '\\' && i + 1 < text.length && text.text[i + 1] == 'n') {
      out[i] = '\r';
      out[i + 1] = '\n';
      ++i;
    } else {
      out[i] = text.text[i];
    }
  }
}

// Takes the lines from index `first` of section 37 off the section and builds the catalogue.
void buildCatalog(uint16_t first) noexcept {
  uint32_t total = 0;
  for (uint16_t i = first; i < EnvCount(env::kLineQueue); ++i) {
    total += EnvRead(env::kLineQueue, i).length;
  }
  if (total == 0 || total > 0xFFFF) {
    removeLinesFrom(first);
    return;
  }
  char* store = AreaPushBytes(static_cast<uint16_t>(total), kNoFill);
  if (store == nullptr) {
    removeLinesFrom(first);
    return;
  }
  uint16_t used = 0;
  uint16_t previous = 0;
  while (EnvCount(env::kLineQueue) > first) {
    const StrVal line = EnvRead(env::kLineQueue, first);
    const uint16_t length = line.length;
    copyWithLineBreaks(line, store + used);
    (void)EnvDelete(env::kLineQueue, first);

    const uint16_t code = codeNumber(StrVal{store + used, length});
    if (code == 0 || (previous != 0 && code <= previous)) continue;
    previous = code;
    if (g_catalog.state != CatalogState::kLoaded) {
      g_catalog.first_code = code;
      g_catalog.state = CatalogState::kLoaded;
    }
    const uint16_t index = static_cast<uint16_t>(code - g_catalog.first_code);
    if (index >= kMaxCatalogOffsets) continue;  // beyond the table: cannot be looked up
    while (g_catalog.offset_count < index) g_catalog.end_offsets[g_catalog.offset_count++] = used;
    const uint16_t text_length = length > kTextStart ? length - kTextStart : 0;
    std::memmove(store + used, store + used + kTextStart, text_length);
    used = static_cast<uint16_t>(used + text_length);
    g_catalog.end_offsets[index] = used;
    g_catalog.offset_count = static_cast<uint16_t>(index + 1);
    g_catalog.last_code = code;
  }
  if (g_catalog.state == CatalogState::kLoaded &&
      EnvWrite(env::kSystemTexts, env::kMessageTexts, StrVal{store, used}) != 0) {
    // No room for the text store: the run goes on with the built-in texts.
    g_catalog = MessageCatalog{};
    g_catalog.state = CatalogState::kBuiltIn;
  }
}

void loadLanguageFile() noexcept {
  const bool had_store = g_catalog.state == CatalogState::kLoaded;
  g_catalog = MessageCatalog{};
  g_catalog.state = CatalogState::kBuiltIn;
  // The texts of a catalogue loaded before are no longer read: their store is given back.
  if (had_store && EnvCount(env::kSystemTexts) > env::kMessageTexts) {
    (void)EnvWrite(env::kSystemTexts, env::kMessageTexts, kEmptyText);
  }
  AreaFrame frame;
  const StrVal name = LanguageCatalogFileName();
  if (name.IsError() || FileExists(name) != 0) return;
  const uint16_t first = EnvCount(env::kLineQueue);
  if (!readLines(name)) {
    removeLinesFrom(first);
    return;
  }
  buildCatalog(first);
}

// The catalogue can be loaded only once the environment and the string area exist; until then
// (a failing start-up reports with message 0001) the built-in texts answer.
void ensureLoaded() noexcept {
  if (g_catalog.state == CatalogState::kNotTried && EnvExists() && StringAreaExists()) {
    loadLanguageFile();
  }
}

bool isPathSeparator(char ch) noexcept { return ch == '\\' || ch == '/' || ch == ':'; }

}  // namespace

const StrVal kBuiltInCatalog[3] = {Lit(kCatalogText1), Lit(kCatalogText2), Lit(kCatalogText3)};

StrVal BuiltInMessageText(StrVal code) noexcept {
  if (code.IsError() || code.length < kCodeLength) return kEmptyText;
  const StrVal needle{code.text, kCodeLength};
  const StrVal text = Compare(needle, Lit("0040")) < 0   ? kBuiltInCatalog[0]
                      : Compare(needle, Lit("0090")) < 0 ? kBuiltInCatalog[1]
                                                         : kBuiltInCatalog[2];
  // Only a hit at the start of an entry counts (after a tab, and followed by the blank), so a
  // code can never be taken from inside another entry's text.
  for (uint16_t start = 0;;) {
    const uint16_t hit = FindText(text, needle, false, start);
    if (hit == kNotFound) return kEmptyText;
    const uint32_t after = uint32_t{hit} + kCodeLength;
    if ((hit == 0 || text.text[hit - 1] == kEntrySeparator) && after < text.length &&
        text.text[after] == ' ') {
      const uint16_t from = static_cast<uint16_t>(hit + kTextStart);
      return Item(StrVal{text.text + from, static_cast<uint16_t>(text.length - from)},
                  kEntrySeparator, 1);
    }
    start = static_cast<uint16_t>(hit + 1);
  }
}

StrVal MessageText(StrVal code) noexcept {
  if (code.IsError()) return kEmptyText;
  ensureLoaded();
  const uint16_t n = codeNumber(code);
  if (hasStoredText(n)) return storedText(n);
  if (n != 0 && code.length > kCodeLength) {
    return StrVal{code.text + kTextStart, static_cast<uint16_t>(code.length - kTextStart)};
  }
  return BuiltInMessageText(code);
}

const MessageCatalog& CurrentMessageCatalog() noexcept {
  ensureLoaded();
  return g_catalog;
}

void MessageCatalogReset() noexcept { g_catalog = MessageCatalog{}; }

void MessageCatalogHold() noexcept {
  g_catalog = MessageCatalog{};
  g_catalog.state = CatalogState::kBuiltIn;
}

void MessageCatalogLoad() noexcept {
  if (!EnvExists() || !StringAreaExists()) return;
  loadLanguageFile();
}

StrVal LanguageCatalogFileName() noexcept {
  static constexpr char kPrefix[] = "VL_LANG_";
  static constexpr char kExtension[] = ".MSJ";
  char name[kLanguageFileNameMax + 1];
  StrVal language = EnvRead(env::kRuntime, env::kLangModule);
  if (language.IsError() || language.length == 0) language = Lit("*");
  size_t used = 0;
  auto put = [&](const char* bytes, size_t count) {
    for (size_t i = 0; i < count && used < kLanguageFileNameMax; ++i) name[used++] = bytes[i];
  };
  put(kPrefix, sizeof kPrefix - 1);
  put(language.text, language.length);
  put(kExtension, sizeof kExtension - 1);
  AreaFrame frame;
  const StrVal folder = EnvRead(env::kRuntime, env::kDocPath);
  return frame.Return(PathJoin(folder, StrVal{name, static_cast<uint16_t>(used)}));
}

uint16_t LanguageNumber(StrVal code) noexcept {
  if (code.IsError()) return 0;
  const StrVal trimmed = TrimBlanks(code, kTrimBoth);
  for (uint16_t i = 1; i <= kLanguageCount; ++i) {
    if (EqualIgnoringCase(Item(Lit(kLanguageList), ',', i), trimmed)) return i;
  }
  return 0;
}

uint16_t CurrentLanguageNumber() noexcept {
  return LanguageNumber(EnvRead(env::kRuntime, env::kLangModule));
}

StrVal LanguageFileName(StrVal name, uint16_t language) noexcept {
  if (name.IsError()) return name;
  if (language == kLanguageInEffect) language = CurrentLanguageNumber();
  if (language == 0 || language > kLanguageCount) return AreaPushCopy(name);
  const StrVal suffix = Item(Lit(kLanguageSuffixes), ',', language);
  if (uint32_t{name.length} + suffix.length > 0xFFFF) return ErrStr(err::kStringTooLong);
  // The first "." of the last path part starts the extensions.
  uint16_t part = 0;
  for (uint16_t i = 0; i < name.length; ++i) {
    if (isPathSeparator(name.text[i])) part = static_cast<uint16_t>(i + 1);
  }
  uint16_t dot = part;
  while (dot < name.length && name.text[dot] != '.') ++dot;
  char* out = AreaPushBytes(static_cast<uint16_t>(name.length + suffix.length), kNoFill);
  if (out == nullptr) return ErrStr(err::kOutOfMemory);
  std::memcpy(out, name.text, dot);
  std::memcpy(out + dot, suffix.text, suffix.length);
  std::memcpy(out + dot + suffix.length, name.text + dot, name.length - dot);
  return StrVal{out, static_cast<uint16_t>(name.length + suffix.length)};
}

ErrCode SetDefaultLanguage() noexcept {
  return EnvWrite(env::kRuntime, env::kLangModule, Item(Lit(kLanguageList), ',', 1));
}

}  // namespace zuda
