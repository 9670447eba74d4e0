// The groupware API client: one per process. It authenticates, builds, sends and checks the
// read-side calls, splits the sync window into calls, traces requests and answers, and is
// the one way in which the sync code shows messages (or collects them in quiet mode).
//
// Texts in and out are UTF-8; the documents travel as CP932 through the request sender.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/log.h"
#include "core/settings_store.h"
#include "groupware/answer_reader.h"
#include "groupware/request_builder.h"
#include "platform/clock.h"
#include "transport/request_sender.h"

namespace groupware {

// Outcomes besides 0, HTTP statuses, exchange errors and fault codes.
inline constexpr int kEmptyAnswer = 404;        // CallApi: status 200 without a body
inline constexpr int kFailedExchange = -1;      // any other failed exchange
inline constexpr int kEmptyWindowAnswer = 999;  // FetchWindowed: a call answered nothing

// The address named in the message about an empty answer.
inline constexpr std::string_view kSupportAddress = "support@orvane-sync.example";

// Messages of the client.
inline constexpr std::string_view kFaultFormat =
    "次のエラーが発生しました。確認してください。\n\n%s <%s>";
inline constexpr std::string_view kCannotConnectMessage =
    "サイボウズ Office に接続できませんでした。ネットワーク接続できるか確認してください。";
inline constexpr std::string_view kCertificateNeededMessage =
    "サイボウズ Office に接続するには、\n\nサーバーから発行されたクライアント証明書が必要です。";

// The trace line of a bulk sync with nothing to send.
inline constexpr std::string_view kNothingToSendText = "更新データが無いのでリクエストなし";
// An error-text line of the writers: a sync answer without readable result entries.
inline constexpr std::string_view kSyncResultUnreadableText =
    "サイボウズ Office の応答を読み取れませんでした。";

// The message about an empty answer, with the support address.
std::string EmptyAnswerMessage();

// The message shown for a fault (kFaultFormat with the fault's text at `trace_level` and its
// code text).
std::string FaultNoticeText(const Fault& fault, std::string_view trace_level);

class CJsSubClass2 {
 public:
  // `sender` carries every exchange; the client sets nothing on it but uses it as it is
  // configured (proxy mode, credentials, certificate).
  CJsSubClass2(core::Host& host, const platform::Clock& clock, const core::SettingsStore& settings,
               core::Log& log, transport::RequestSender& sender);

  // The groupware URL of the account; the endpoint is derived from it.
  void set_url(std::string url) { url_ = std::move(url); }
  const std::string& url() const { return url_; }
  std::string endpoint() const { return transport::EndpointUrl(url_); }

  // Calls one method. The range, when asked for, is [start, end] as local dates; without
  // them, the 90 days before and after now. Returns 0, kEmptyAnswer, a fault code (-1 when
  // the code cannot be found) after showing the fault, 401, 500, 12044, 12157 or 12017 (the
  // user's cancel ended the exchange) as they came, or kFailedExchange. `result` receives the
  // answer as text, or with `keep_cp932` as the CP932 bytes the server sent.
  int CallApi(int method, std::string_view account, std::string_view password,
              std::string_view user_id, std::string* result, bool with_date_range,
              std::optional<platform::TimePoint> start = std::nullopt,
              std::optional<platform::TimePoint> end = std::nullopt, bool keep_cp932 = false);

  // Calls a method once per slice of the sync window ("Date.start"/"Date.stop" months around
  // today), or once when it takes no range, and hands back each answer as its own part.
  // Reports connection problems (a failed exchange only with `report_errors`), and an empty
  // answer with kEmptyWindowAnswer; an exchange that the user's cancel ended is not reported.
  // The first call that fails ends the fetch with its outcome, and `parts` then holds no part
  // of it (a fault is never handed on as an answer); 0 when every call succeeded. With
  // `keep_cp932` the parts are the CP932 bytes the server sent.
  int FetchWindowed(int method, std::string_view account, std::string_view password,
                    std::string_view user_id, std::vector<std::string>* parts, bool with_date_range,
                    bool report_errors, bool keep_cp932 = false);

  // Sends the sync document of `kind` around `items` (item values, UTF-8), with authentication
  // values made afresh for this send. Returns the sender's status as it came: 200 when the
  // server answered (the answer may still be a fault), else the HTTP status or the exchange's
  // error number; nothing is shown here, the writers report. `result` receives the answer and
  // `document` the document as sent (both UTF-8). An answer without fault is traced, request
  // first, as the read calls' answers are.
  int SendSync(SyncKind kind, std::string_view account, std::string_view password,
               std::string_view user_id, std::string_view items, std::string* document,
               std::string* result);

  // Writes `text` (or, without one, the last trace text) to the program log, and at the
  // trace levels that show traces also as a message.
  void TraceText(std::optional<std::string_view> text = std::nullopt);

  // Shows a message, or in quiet mode collects it (once) and returns 0. The connection
  // message about an exchange that the user's cancel ended is dropped (returns OK): nothing
  // failed.
  int NoticeBox(std::string_view text, std::string_view caption, unsigned style);

  // Quiet mode switched on by the main window, besides the "Error.overlook" setting.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  bool quiet_mode() const;
  const std::string& collected_messages() const { return collected_; }
  const std::string& collected_caption() const { return collected_caption_; }
  unsigned collected_style() const { return collected_style_; }
  void ClearCollected();

  transport::RequestSender& sender() { return sender_; }
  core::Log& log() { return log_; }
  const std::string& trace_level() const { return log_.support_level(); }

 private:
  void ReportFault(const std::string& result);

  core::Host& host_;
  const platform::Clock& clock_;
  const core::SettingsStore& settings_;
  core::Log& log_;
  transport::RequestSender& sender_;
  std::string url_;
  std::string last_trace_;
  bool quiet_ = false;
  std::string collected_;
  std::string collected_caption_;
  unsigned collected_style_ = 0;
};

}  // namespace groupware
