#include "groupware/api_client.h"

#include <chrono>

#include "core/app_strings.h"
#include "core/sync_window.h"
#include "groupware/answer_reader.h"
#include "groupware/digest.h"
#include "httpx/httpx.h"
#include "platform/cp932.h"

namespace groupware {
namespace {

constexpr auto kDefaultRangeDays = std::chrono::hours(24 * 90);

std::string LocalDate(platform::TimePoint t) {
  return platform::FormatTime("%Y-%m-%d", platform::ToLocalTime(t));
}

// `format` with its two "%s" replaced by the texts, which are taken as they are.
std::string FillTwo(std::string_view format, std::string_view first, std::string_view second) {
  std::string text(format);
  size_t at = text.find("%s");
  if (at != std::string::npos) {
    text.replace(at, 2, first);
    at = text.find("%s", at + first.size());
    if (at != std::string::npos) text.replace(at, 2, second);
  }
  return text;
}

// ParseFault of the decoded text of CP932 bytes. The marks it looks for are ASCII, which
// decoding keeps as they are and never makes from other bytes: bytes without them are no
// fault, and only bytes with one of them are decoded to be read.
Fault ParseKeptFault(std::string_view cp932) {
  if (cp932.find("faultCode") == std::string_view::npos &&
      cp932.find("ErrorCode,") == std::string_view::npos) {
    return Fault{};
  }
  return ParseFault(platform::Cp932ToUtf8(cp932));
}

}  // namespace

std::string FaultNoticeText(const Fault& fault, std::string_view trace_level) {
  return FillTwo(kFaultFormat, FaultDisplayText(fault, trace_level), fault.code_text);
}

std::string EmptyAnswerMessage() {
  return "サイボウズ Office から「Lenght = 0」のメッセージが返されました。\nデータが Outlook "
         "に同期できていない場合は、このメッセージを添えて \n\n\t" +
         std::string(kSupportAddress) +
         "\n\nまでお問い合わせください。（CTRL+C でクリップボードにコピー）";
}

CJsSubClass2::CJsSubClass2(core::Host& host, const platform::Clock& clock,
                           const core::SettingsStore& settings, core::Log& log,
                           transport::RequestSender& sender)
    : host_(host), clock_(clock), settings_(settings), log_(log), sender_(sender) {}

int CJsSubClass2::CallApi(int method, std::string_view account, std::string_view password,
                          std::string_view user_id, std::string* result, bool with_date_range,
                          std::optional<platform::TimePoint> start,
                          std::optional<platform::TimePoint> end, bool keep_cp932) {
  Authentication auth = MakeAuthentication(clock_, account, user_id, password);
  std::optional<DateRange> range;
  if (with_date_range) {
    platform::TimePoint now = clock_.Now();
    range = DateRange{LocalDate(start && end ? *start : now - kDefaultRangeDays),
                      LocalDate(start && end ? *end : now + kDefaultRangeDays)};
  }
  std::string document = BuildGenericRequest(method, auth, range);
  std::string answer;
  int status = sender_.SendRequest(endpoint(), document, &answer);
  if (keep_cp932) {
    *result = std::move(answer);
  } else {
    *result = platform::Cp932ToUtf8(answer);
  }
  std::string().swap(answer);  // a large answer is not held twice

  if (status == 200) {
    if (method >= 0) {
      TraceText(platform::Cp932ToUtf8(document));
      // Decoded for the trace only when there is one.
      if (keep_cp932 && !trace_level().empty()) {
        TraceText(platform::Cp932ToUtf8(*result));
      } else if (!keep_cp932) {
        TraceText(*result);
      }
    }
    Fault fault = keep_cp932 ? ParseKeptFault(*result) : ParseFault(*result);
    if (fault.code == 0) return result->empty() ? kEmptyAnswer : 0;
    NoticeBox(FaultNoticeText(fault, trace_level()), core::kApplicationTitle,
              core::mb::kOk | core::mb::kIconQuestion);
    return fault.code;
  }
  if (status == 401 || status == 500 || status == 12044 || status == 12157 ||
      status == httpx::error::kOperationCancelled) {
    return status;
  }
  return kFailedExchange;
}

int CJsSubClass2::SendSync(SyncKind kind, std::string_view account, std::string_view password,
                           std::string_view user_id, std::string_view items, std::string* document,
                           std::string* result) {
  std::string sent = FillAuthentication(BuildSyncRequest(kind, items),
                                        MakeAuthentication(clock_, account, user_id, password));
  std::string answer;
  int status = sender_.SendRequest(endpoint(), sent, &answer);
  *document = platform::Cp932ToUtf8(sent);
  *result = platform::Cp932ToUtf8(answer);
  if (status == 200 && ParseFault(*result).code == 0) {
    TraceText(*document);
    TraceText(*result);
  }
  return status;
}

int CJsSubClass2::FetchWindowed(int method, std::string_view account, std::string_view password,
                                std::string_view user_id, std::vector<std::string>* parts,
                                bool with_date_range, bool report_errors, bool keep_cp932) {
  std::vector<core::DateSlice> slices = core::WindowSlices(core::ToCalendarDate(clock_.LocalNow()),
                                                           settings_.GetInt("Option", "Date.start"),
                                                           settings_.GetInt("Option", "Date.stop"));
  // A call without a range asks the same each time: once is enough.
  if (!with_date_range) slices.resize(1);

  int outcome = 0;
  for (const core::DateSlice& slice : slices) {
    std::string answer;
    outcome = CallApi(method, account, password, user_id, &answer, with_date_range,
                      platform::FromLocalTime(core::ToCivilTime(slice.start)),
                      platform::FromLocalTime(core::ToCivilTime(slice.end)), keep_cp932);
    constexpr unsigned kQuestion = core::mb::kOk | core::mb::kIconQuestion;
    if (outcome == httpx::error::kOperationCancelled) return outcome;
    if (outcome == kFailedExchange && report_errors) {
      log_.Trace("(" + std::to_string(outcome) + ")" + std::string(MethodName(method)) + " ");
      NoticeBox(kCannotConnectMessage, core::kApplicationTitle, kQuestion);
      return outcome;
    }
    if (outcome == 12044 || outcome == 12157) {
      NoticeBox(kCertificateNeededMessage, core::kApplicationTitle, kQuestion);
      return outcome;
    }
    if (outcome == 401 || outcome == 500) {
      NoticeBox(kCannotConnectMessage, core::kApplicationTitle, kQuestion);
      return outcome;
    }
    if (answer.empty()) {
      std::string message = EmptyAnswerMessage();
      log_.Trace(message + std::string(MethodName(method)));
      NoticeBox(message, core::kApplicationTitle, core::mb::kOk | core::mb::kIconError);
      return kEmptyWindowAnswer;
    }
    // A slice that failed (a fault, already shown, or an unreported failed exchange) fails
    // the fetch: the other slices alone would read as a complete list, and every entry of
    // the missing months would look deleted. A fault document is never handed on as an answer.
    if (outcome != 0) return outcome;
    parts->push_back(std::move(answer));
  }
  return outcome;
}

void CJsSubClass2::TraceText(std::optional<std::string_view> text) {
  // Without a trace level nothing is written or shown: no copy of a large answer is kept.
  if (trace_level().empty()) return;
  std::string traced = text ? std::string(*text) : last_trace_;
  if (traced.empty()) return;
  if (text) last_trace_ = traced;
  log_.Trace(traced);
  if (!traced.ends_with('\n')) traced += '\n';
  if (IsDetailedTraceLevel(trace_level())) {
    NoticeBox(traced, core::kApplicationTitle, core::mb::kOk);
  }
}

bool CJsSubClass2::quiet_mode() const {
  return quiet_ || settings_.GetBool("Option", "Error.overlook");
}

int CJsSubClass2::NoticeBox(std::string_view text, std::string_view caption, unsigned style) {
  if (text == kCannotConnectMessage && sender_.last_exchange_cancelled()) return core::id::kOk;
  if (quiet_mode()) {
    if (collected_.find(text) == std::string::npos) {
      if (!collected_.empty()) collected_ += "\r\n";
      collected_ += text;
    }
    if (!caption.empty()) collected_caption_ = caption;
    collected_style_ = style;
    return 0;
  }
  return host_.ShowMessageBox(text.empty() ? std::string_view("Error!") : text, caption, style);
}

void CJsSubClass2::ClearCollected() {
  collected_.clear();
  collected_caption_.clear();
  collected_style_ = 0;
}

}  // namespace groupware
