/*
 * Maps a click position to the centred cancel square and a run state to the text of the cancel
 * question.
 */
#include "ui/cancel_question.h"

#include <string_view>

namespace ui {

bool InCancelSquare(int x, int y, int width, int height) {
  // Example: a 200×100 window gives left 61 and top 11, so x counts for 61..138 and y for 11..88.
  const int left = (width - kCancelSquareSide) / 2;
  const int top = (height - kCancelSquareSide) / 2;
  return x >= left && x < left + kCancelSquareSide && y >= top && y < top + kCancelSquareSide;
}

std::optional<std::string> CancelQuestion(int run_state) {
  static constexpr std::string_view kNames[3] = {"スケジュール", "ＴｏＤＯ", "アドレスの"};
  constexpr std::string_view kSure = "\n\nよろしいですか？";
  std::string_view name;
  bool writing = false;
  // Both state ranges index the same three names: 1 and 10 the first, 3 and 12 the third.
  if (run_state >= 1 && run_state <= 3) {
    name = kNames[run_state - 1];
  } else if (run_state >= 10 && run_state <= 12) {
    name = kNames[run_state - 10];
    writing = true;
  } else {
    return std::nullopt;
  }
  std::string text(name);
  if (!writing) {
    text += "のシンクをキャンセルします。";
  } else {
    text +=
        "のシンク（書き込み）をキャンセルします。\n\n同期結果を記録しないため、書き込まれた新規";
    text += name;
    text += "は\n\n次回の同期で重複する可能性があります。";
  }
  return text + std::string(kSure);
}

}  // namespace ui
