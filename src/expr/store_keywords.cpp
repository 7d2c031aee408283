// Command parameter keywords: numbered names looked up in the topmost parameter block.
//
// Keyword k is found in one of seven lists: the first threshold not above k picks the list
// and the item is k minus the threshold (1-based, so each threshold itself names nothing).
// With _AUX above 0, the name gets the prefix item _AUX of the comma list in environment slot
// (9, 8) and a ".".
#include <cstring>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/store.h"

namespace zuda {

namespace {

struct KeywordList {
  uint16_t threshold;
  StrVal names;
};

constexpr KeywordList kKeywordLists[] = {
    {100, Lit("ACCEPT_PRC%,WINNAME$,PROG_MODE$,PARM_FILE$,PARM_FILE_WRITE$,SOURCEFILE%,"
              "IMP_MODE%,RD_EXP$,WR_EXP$,EOT_EXP$,RD_COND$,TARGET$,LOAD_IMPORT$,MNU_IMPORT$,"
              "AUTO_IMPORT$,STRUCT$")},
    {90, Lit("DEVICE$,DOCNAME$,ACBOUND$,INDEX%,LIMITS$,AUXLOAD$,RESET$,STEPS$,PRCNAME$")},
    {70, Lit("ATEND$,BRKEND$,BREAK$,COND$,MAXLINE%,LINESTEP%,TOTALBASE%,CONTINUE%,EXTRASTEP%,"
             "TITLE$,WD")},
    {50, Lit("FD$,ALARM$,ASSIGN$,LNASSIGN$,FILEDEF$,PERFORM$,UPDFIELDS$,WIDTHS$,TYPES$,"
             "WINDOWS$,CLEAR$,ON_CONFIRM$,ON_CANCEL$,USR_COND$,IK$(1),IK$(2),IK$(3)")},
    {30, Lit("NUMCAB$,WRITECAB0$,WRITECABS$,WRITELINS$,FITCLC$,FTCLC$,READCABS$,READLINS$,"
             "LNINS$,LNDEL$,ALARMLINS$,BOUNDS$,DOCTYPETXT$,MODE$,FASTFIND$,FLDUPDATE$,"
             "BEGINFLD%,MAXLIN%")},
    {10, Lit("SCREENSIZE$,SET$,OPEN$,EDIT$,NOEDIT$,WRITE$,DOC$,DOCSETS$,HELP$,SAVED$,HIDDEN$,"
             "RELOPT%,UNICNDX%,AUTONDX%,KEYMAP%,SCANDEF$,SCANWIN$,SCANSET$,VOIDMODE%")},
    {0, Lit("MODULES$,MENU$,CALLER$,SUBMENU$,LOAD$,EXEC$,COUNTER$,MAX_IDS_ATTR%,STATMSG$")},
};

// The bare keyword by the lists (a view of a constant; empty for item 0 and past the end of
// its list).
StrVal listedKeyword(uint16_t k) noexcept {
  for (const KeywordList& list : kKeywordLists) {
    if (k >= list.threshold) {
      return Item(list.names, ',', static_cast<uint16_t>(k - list.threshold));
    }
  }
  return kEmptyText;
}

// The lists never change, so the views of the keywords up to kTabledKeywords are taken once
// (layouts and reports ask for the same keywords for every record).
constexpr uint16_t kTabledKeywords = 128;
struct KeywordTable {
  StrVal names[kTabledKeywords];
  bool built = false;
};
KeywordTable g_keywords;

StrVal bareKeyword(uint16_t k) noexcept {
  if (k >= kTabledKeywords) return listedKeyword(k);
  if (!g_keywords.built) {
    for (uint16_t i = 0; i < kTabledKeywords; ++i) g_keywords.names[i] = listedKeyword(i);
    g_keywords.built = true;
  }
  return g_keywords.names[k];
}

}  // namespace

StrVal KeywordPrefix() noexcept {
  const int16_t aux = IntegerVar(sysint::kAux);
  if (aux <= 0) return kEmptyText;
  return Item(EnvRead(env::kSystemTexts, env::kKeywordPrefixes), ',', static_cast<uint16_t>(aux));
}

StrVal PrefixedKeyword(StrVal prefix, StrVal keyword) noexcept {
  if (prefix.IsError() || prefix.length == 0) return AreaPushCopy(keyword);
  const uint32_t length = static_cast<uint32_t>(prefix.length) + 1 + keyword.length;
  if (length > 0xFFFF) return ErrStr(err::kStringTooLong);
  // The prefix may be a view into the table; pushing does not move the table.
  char* p = AreaPushBytes(static_cast<uint16_t>(length), kNoFill);
  if (p == nullptr) return ErrStr(err::kOutOfMemory);
  std::memcpy(p, prefix.text, prefix.length);
  p[prefix.length] = '.';
  std::memcpy(p + prefix.length + 1, keyword.text, keyword.length);
  return StrVal{p, static_cast<uint16_t>(length)};
}

StrVal ParamKeywordName(uint16_t k) noexcept {
  const StrVal keyword = bareKeyword(k);
  if (keyword.length == 0) return AreaPushCopy(keyword);
  return PrefixedKeyword(KeywordPrefix(), keyword);
}

StrVal ParamKeywordValue(uint16_t k) noexcept {
  AreaFrame frame;
  const StrVal name = ParamKeywordName(k);
  if (name.IsError()) return name;
  if (name.length == 0) return frame.Return(kEmptyText);
  const StrVal value =
      KeywordValue(EnvReadLast(env::kParamBlocks), name, kKeywordItemTrim);
  if (value.IsError()) return value;
  return frame.Return(value);
}

}  // namespace zuda
