// Pairing and comparing the two lists of a ToDo or address run. The ID map of the last run
// pairs what it can; records without a partner are paired by content; each pair is compared
// and the newer record (the groupware's on equal timestamps) is left pending, to be written to
// the other side. Records left pending without a partner are created on the other side.
#pragma once

#include <string_view>
#include <vector>

#include "core/state_files.h"
#include "core/timestamp_order.h"
#include "todo_address/list_records.h"

namespace todo_address {

// Copies the map's pairs into both lists' partner ids and removes the pairs that are no longer
// complete, marking the record that is left with partnerGone (and its lost partner in
// gonePartnerId). One pass: which pair goes depends only on the lists.
void ApplyIdMap(core::IdMap& id_map, std::vector<CToDo>& groupware, std::vector<CToDo>& outlook);
void ApplyIdMap(core::IdMap& id_map, std::vector<CAddress>& groupware,
                std::vector<CAddress>& outlook);

// Content pairing: ToDos of the same name, due date and priority; addresses of the same names
// (not both empty) that share a telephone number or a mail address that is not empty.
bool ContentMatches(const CToDo& a, const CToDo& b);
bool ContentMatches(const CAddress& a, const CAddress& b);
// The comparison of a pair: equal in every compared field. ToDos compare name, due date,
// priority, memo, the finished flag and, when both are finished, the completion date (not the
// category); addresses compare the readings (a reading that is not kana on either side stays
// out), position, telephone, mail and memo (not the names or the group).
bool SameContent(const CToDo& a, const CToDo& b);
bool SameContent(const CAddress& a, const CAddress& b);

using core::TimestampLess;

// What the reconciliation leaves for the mass-deletion guard: the records whose partner is
// gone and that deletion sync would delete, per side.
struct GoneCounts {
  int groupware = 0;
  int outlook = 0;
};

// Sets pending in both lists after ApplyIdMap. With `delete_sync`, records whose partner is
// gone are left out (the writers delete them); without it they take part as unpaired records.
// A pair whose records are both filtered out is left alone.
GoneCounts Reconcile(std::vector<CToDo>& groupware, std::vector<CToDo>& outlook, bool delete_sync);
GoneCounts Reconcile(std::vector<CAddress>& groupware, std::vector<CAddress>& outlook,
                     bool delete_sync);

}  // namespace todo_address
