// Relations: relate (position, update, create or delete the related record of another file)
// and update related (every related record whose key begins with a value); see record_ops.h.
//
// A relation r from file f to file t is an entry tRrKk=expression of f's relation text: the
// expression, evaluated as a text, is the value searched for in key k of t.
#include "core/error_record.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/record_ops.h"
#include "expr/eval.h"
#include "expr/store.h"

namespace zuda {
namespace {

bool allBlanks(StrVal text) noexcept {
  for (uint16_t i = 0; i < text.length; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

ErrCode resolved(uint16_t* f) noexcept {
  *f = ResolveFile(*f);
  return CheckDataFile(*f);
}

// kBadInputData with the relation's tag as pending message.
ErrCode undefinedRelation(uint16_t f, uint16_t t, uint16_t r) noexcept {
  AreaFrame frame;
  const StrVal tag = AreaFormat(48, "(File:%u) %uR%uK", static_cast<unsigned>(f),
                                static_cast<unsigned>(t), static_cast<unsigned>(r));
  return SetPendingMessage(err::kBadInputData, tag.IsError() ? kEmptyText : tag, false);
}

// A new record of t holding value in the fields of its current key.
ErrCode prepareNewRecord(uint16_t t, StrVal value) noexcept {
  return ClearAndPutKey(t, value, moveflag::kClear);
}

// Moves t through the related file as the user browses: back when _LASTKEY says so, else on;
// with a condition, on until it holds.
ErrCode browse(uint16_t t, uint16_t flags, StrVal condition) noexcept {
  const uint16_t step = IntegerVar(sysint::kLastKey) == kLastKeyPrevious ? moveflag::kPrevious
                                                                         : moveflag::kNext;
  uint16_t status = MoveRecord(t, step);
  if ((flags & relflag::kNoWrite) != 0 && !condition.empty()) {
    while (status == movestatus::kOnRecord) {
      const ErrCode truth = EvaluateTruth(condition);
      if (truth >= err::kFirstError) return truth;
      if (truth == 1) break;
      status = MoveRecord(t, step);
    }
  }
  (void)SetIntegerVar(sysint::kRelRes, relres::kMoved);
  ClearIntegerBits(sysint::kScrStat, scrstat::kBrowseRelated);
  return status;
}

}  // namespace

ErrCode Relate(uint16_t f, uint16_t t, uint16_t r, uint16_t flags, StrVal expression) noexcept {
  (void)SetIntegerVar(sysint::kRelRes, relres::kPlain);
  if (const ErrCode e = resolved(&f)) return e;
  if (const ErrCode e = resolved(&t)) return e;
  if (const ErrCode e = StrCheck(expression)) return e;
  AreaFrame frame;
  const StrVal relation = RelationExpression(f, t, r);
  if (const ErrCode e = StrCheck(relation)) return e;
  const uint16_t key = RelationKeyNumber(f, t, r);
  if (relation.empty() || key == 0 || key > FileKeyCount(t)) return undefinedRelation(f, t, r);
  // The expression may be a view of an environment item that the evaluation moves.
  const StrVal assignments = AreaPushCopy(expression);
  if (const ErrCode e = StrCheck(assignments)) return e;
  const StrVal value = EvaluateText(relation);
  if (const ErrCode e = StrCheck(value)) return e;
  if (value.empty()) return 0;

  const bool deleting = (flags & relflag::kDeleteRelated) == relflag::kDeleteRelated;
  if (TestIntegerBits(sysint::kUpStat, upstat::kUpdateAll) && !deleting && !assignments.empty()) {
    return UpdateRelated(t, key, value, flags, assignments);
  }

  if (allBlanks(value) && !TestIntegerBits(sysint::kScrStat, scrstat::kBrowseRelated)) {
    flags &= static_cast<uint16_t>(~relflag::kBrowse);
  }
  const uint16_t status =
      FindRecord(t, key, value, flags & (relflag::kPrepareNew | relflag::kBrowse));
  if (status >= err::kFirstError) return status;
  ErrCode result = status;

  if (status == movestatus::kOnRecord && deleting) {
    (void)SetIntegerVar(sysint::kRelRes, relres::kDeleted);
    result = DeleteRecord(t, 0);
    if (result >= err::kFirstError) return result;
  } else if ((flags & relflag::kNoWrite) == 0) {
    const bool found = status == movestatus::kOnRecord;
    const bool create = !found && (flags & relflag::kCreate) != 0;
    if ((found && !assignments.empty()) || create) {
      if (create) {
        // The related record is made from nothing but its key, whatever the buffer held.
        if (const ErrCode e = prepareNewRecord(t, value)) return e;
        (void)SetIntegerVar(sysint::kRelRes, relres::kCreated);
      }
      if (!assignments.empty()) {
        if (const ErrCode e = Execute(assignments)) return e;
      }
      result = create ? InsertRecord(t) : UpdateRecord(t);
      if (result >= err::kFirstError) return result;
    }
  }

  if (result <= movestatus::kPastEnd && (flags & relflag::kBrowse) != 0 &&
      TestIntegerBits(sysint::kScrStat, scrstat::kBrowseRelated)) {
    return browse(t, flags, assignments);
  }
  return result;
}

ErrCode UpdateRelated(uint16_t t, uint16_t k, StrVal value, uint16_t flags,
                      StrVal expression) noexcept {
  if (const ErrCode e = resolved(&t)) return e;
  if (const ErrCode e = StrCheck(value)) return e;
  if (const ErrCode e = StrCheck(expression)) return e;
  if (k == 0) k = CurrentKey(t);
  AreaFrame frame;
  const StrVal prefix = AreaPushCopy(value);
  const StrVal statements = AreaPushCopy(expression);
  if (const ErrCode e = StrCheck(prefix.IsError() ? prefix : statements)) return e;
  PositionSnapshot snapshot;
  if (const ErrCode e = TakeSnapshot(t, &snapshot)) return e;

  ErrCode result = 0;
  uint16_t status = FindRecord(t, k, prefix, 0);
  if (status >= err::kFirstError) result = status;
  if (result == 0 && status != movestatus::kOnRecord && (flags & relflag::kCreate) != 0) {
    result = prepareNewRecord(t, prefix);
    if (result == 0) result = InsertRecord(t);
    if (result < err::kFirstError) {
      result = 0;
      (void)SetIntegerVar(sysint::kRelRes, relres::kCreated);
      // Position on the new record so that the statements below run for it too.
      status = FindRecord(t, k, prefix, 0);
      if (status >= err::kFirstError) result = status;
    }
  }
  while (result == 0 && status == movestatus::kOnRecord) {
    const uint16_t range = InRange(t, 0, prefix);
    if (range != 0) {
      if (range >= err::kFirstError) result = range;
      break;
    }
    if (const ErrCode e = Execute(statements)) {
      result = e;
      break;
    }
    if (RecordChanged(t) != 0) {
      const ErrCode e = UpdateRecord(t);
      if (e >= err::kFirstError) {
        result = e;
        break;
      }
    }
    status = MoveRecord(t, moveflag::kNext);
    if (status >= err::kFirstError) result = status;
  }
  const ErrCode restored = RestoreSnapshot(t, snapshot);
  return result != 0 ? result : restored;
}

}  // namespace zuda
