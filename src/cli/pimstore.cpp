/*
 * Parses a pimstore command line and runs one of list, show, add, edit, delete, export or import
 * on the local PIM store. ParseArgs splits the arguments into positional words, a few command
 * options and the item options in order, and ChangeFromOptions turns the item options into one
 * ItemChange. Most checks run before Pimstore opens a Store, so refused usage touches no file.
 * Pimstore reaches items through the store's namespace and writes them with ApplyChange and Save.
 * Every failure travels as an exception (UsageError, NotFound, NoStore, Interrupted, ComError),
 * which RunPimstore turns into a message on err and an exit code.
 */
#include "cli/pimstore.h"

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "cli/pim_item.h"
#include "core/sync_engine.h"
#include "outlook/localstore/local_store.h"
#include "outlook/outlook.h"
#include "platform/files.h"

namespace cli {
namespace {

using outlook::DateTime;

constexpr char kUsage[] = R"(usage: pimstore [--store PATH] COMMAND [ARGUMENTS]

Reads and changes the local PIM store (calendar, tasks, contacts) that Orvane Sync syncs
with. The store is PATH, else $MELDO_PIM_STORE, else $XDG_DATA_HOME/orvane-pim/store.db;
add and import create it when missing, the other commands leave a missing store missing.

Commands:
  list calendar|tasks|contacts [--json]   one line per item: EntryID, class, date, name
  show ENTRYID [--json]                   every property; for a series its pattern and
                                          exceptions
  add appointment --subject S --start DATE [--end DATE] [OPTIONS]
  add task --subject S [OPTIONS]
  add contact --last L [--first F] [OPTIONS]
  add distlist --subject S | add note --subject S
                                          prints the new EntryID (the item with --json)
  edit ENTRYID OPTIONS [--json]           changes only the properties given
  edit ENTRYID --occurrence DATE [--start DATE] [--end DATE] [--subject S]
                                          changes one occurrence of a series
  delete ENTRYID [--occurrence DATE]      deletes an item or one occurrence of a series
  export [--json]                         writes every item as JSON
  import FILE                             adds all items of such a file or none; prints
                                          their new EntryIDs
  help                                    this text
  --version                               the program's version

Options of every item:
  --body B  --categories C  --importance 0..2  --private | --no-private
  --subject S (not for contacts)
Appointments:
  --start DATE  --end DATE  --all-day | --no-all-day  --location L  --attendees A
  --reminder MINUTES | --no-reminder
  --recur daily|weekly|monthly|monthnth|yearly|yearnth  --no-recur
  --interval N (days, weeks, months or years)  --days mon,wed,...  --day-of-month 1..31
  --instance 1..5 (5: the last)  --month 1..12  --until DATE|none
Tasks:
  --due DATE | --no-due  --complete [--completed DATE] | --incomplete
Contacts:
  --last L  --first F  --yomi-last L  --yomi-first F  --title T  --mail M
  --business-phone P  --home-phone P

DATE is "YYYY-MM-DD HH:MM" or "YYYY-MM-DD". Moving an appointment with --start alone keeps
its length. An all-day appointment runs from 00:00 of its first day to 00:00 of the day after
its last (the default end). A task marked complete without --completed is completed today.
Text is UTF-8; in JSON dates are "YYYY-MM-DD HH:MM:SS" and null means none.

Exit codes: 0 done, 1 no store, the store could not be opened or a store call failed,
2 bad usage, 3 no item with that EntryID or no such occurrence, 130 interrupted (Ctrl-C).
)";

// The item kinds an option applies to.
enum : unsigned {
  // Each kind's bit is its ItemKind value, so KindBit(kind) matches these masks; the five kinds
  // take bits 0 to 4.
  kAppt = 1u << static_cast<int>(ItemKind::kAppointment),
  kTask = 1u << static_cast<int>(ItemKind::kTask),
  kContact = 1u << static_cast<int>(ItemKind::kContact),
  kDistList = 1u << static_cast<int>(ItemKind::kDistList),
  kNote = 1u << static_cast<int>(ItemKind::kNote),
  // A bit apart from every kind bit, so an option can be allowed on one occurrence of a series
  // without being allowed on every appointment.
  kOccurrence = 1u << 8,
  kEveryItem = kAppt | kTask | kContact | kDistList | kNote,
};

// One item option: its name without "--", whether it takes a value (from the next argument or
// after "="), and the mask of item kinds it may be used on.
struct ItemOption {
  std::string_view name;
  bool takes_value;
  unsigned applies_to;
};

// ParseArgs accepts only names found here (besides store, occurrence and json), so every entry of
// Args::options has a row here, and FindItemOption never returns null for one.
constexpr ItemOption kItemOptions[] = {
    {"subject", true, kAppt | kTask | kDistList | kNote | kOccurrence},
    {"body", true, kEveryItem},
    {"categories", true, kEveryItem},
    {"importance", true, kEveryItem},
    {"private", false, kEveryItem},
    {"no-private", false, kEveryItem},
    {"start", true, kAppt | kOccurrence},
    {"end", true, kAppt | kOccurrence},
    {"all-day", false, kAppt},
    {"no-all-day", false, kAppt},
    {"location", true, kAppt},
    {"attendees", true, kAppt},
    {"reminder", true, kAppt},
    {"no-reminder", false, kAppt},
    {"recur", true, kAppt},
    {"no-recur", false, kAppt},
    {"interval", true, kAppt},
    {"days", true, kAppt},
    {"day-of-month", true, kAppt},
    {"instance", true, kAppt},
    {"month", true, kAppt},
    {"until", true, kAppt},
    {"due", true, kTask},
    {"no-due", false, kTask},
    {"complete", false, kTask},
    {"completed", true, kTask},
    {"incomplete", false, kTask},
    {"last", true, kContact},
    {"first", true, kContact},
    {"yomi-last", true, kContact},
    {"yomi-first", true, kContact},
    {"title", true, kContact},
    {"mail", true, kContact},
    {"business-phone", true, kContact},
    {"home-phone", true, kContact},
};

// Options that contradict each other.
constexpr std::pair<std::string_view, std::string_view> kConflicts[] = {
    {"private", "no-private"},    {"all-day", "no-all-day"}, {"reminder", "no-reminder"},
    {"recur", "no-recur"},        {"interval", "no-recur"},  {"days", "no-recur"},
    {"day-of-month", "no-recur"}, {"instance", "no-recur"},  {"month", "no-recur"},
    {"until", "no-recur"},        {"due", "no-due"},         {"complete", "incomplete"},
    {"completed", "incomplete"},
};

// Linear search; the table is small and each option is looked up at most twice.
const ItemOption* FindItemOption(std::string_view name) {
  for (const ItemOption& o : kItemOptions) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// No item with the EntryID, or no occurrence at the date asked for.
struct NotFound {
  // Carries the whole text printed on err; RunPimstore maps it to the not-found exit code.
  std::string message;
};

// A command that does not create a store found none at `path`.
struct NoStore {
  // The path looked for, so the message can name it.
  std::string path;
};

// Ctrl-C ended the command before it was done; an import is undone whole.
struct Interrupted {
  // Printed as it stands, so it says whether anything was written.
  std::string message;
};

// Positional words (words[0] the command, words[1] its operand) and options. Flag options are
// stored with an empty value, so Has answers for flags and valued options alike.
struct Args {
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> options;  // item options, in order
  std::optional<std::string> store;
  std::optional<DateTime> occurrence;  // the start an occurrence has in its series
  bool json = false;
  bool help = false;
  bool version = false;

  // Looks only at item options; --store, --occurrence and --json are kept in their own fields.
  bool Has(std::string_view name) const {
    for (const auto& [n, v] : options) {
      if (n == name) return true;
    }
    return false;
  }
};

// Turns a failed DateTime::Parse into a UsageError that names the option and the value.
DateTime ParseDate(std::string_view option, const std::string& value) {
  std::optional<DateTime> d = DateTime::Parse(value);
  if (!d) {
    throw UsageError("--" + std::string(option) + ": \"" + value +
                     "\" is not a date (YYYY-MM-DD HH:MM)");
  }
  return *d;
}

// Arguments after "--", a lone "-" and anything not starting with "-" are words. "--name=value"
// and "--name value" are both accepted; a value taken from the next argument may itself begin with
// "-". Conflicting pairs are checked only once the whole line is read, so their order does not
// matter.
Args ParseArgs(const std::vector<std::string>& args) {
  Args a;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A single "-" is shorter than two characters and so counts as a word.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      a.words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      a.help = true;
      continue;
    }
    if (arg == "--version") {
      a.version = true;
      continue;
    }
    // Single-dash options other than -h are refused.
    if (arg.rfind("--", 0) != 0) throw UsageError("unknown option " + arg);
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    // "--subject=a=b" splits at the first "=", giving the value "a=b".
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const ItemOption* item_option = FindItemOption(name);
    bool takes_value =
        name == "store" || name == "occurrence" || (item_option && item_option->takes_value);
    // Unknown names are refused here, so later code can rely on every stored option existing in
    // kItemOptions.
    if (!item_option && name != "store" && name != "occurrence" && name != "json") {
      throw UsageError("unknown option --" + name);
    }
    // With "--start" last on the line there is no next argument to take, which is refused rather
    // than read past the end.
    if (takes_value && !value) {
      if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
      value = args[++i];
    }
    // A flag written as "--private=x" is refused instead of silently ignoring the value.
    if (!takes_value && value) throw UsageError("--" + name + " takes no value");
    if (value && !IsValidUtf8(*value)) throw UsageError("the value of --" + name + " is not UTF-8");
    // A repeated option would leave it unclear which value wins, so every name is accepted at most
    // once.
    bool repeated = (name == "store" && a.store) || (name == "occurrence" && a.occurrence) ||
                    (name == "json" && a.json) || a.Has(name);
    if (repeated) throw UsageError("--" + name + " is given twice");
    if (name == "store") {
      // "--store=" gives an empty value, which would otherwise fall back to nothing useful.
      if (value->empty()) throw UsageError("--store needs a path");
      a.store = value;
    } else if (name == "occurrence") {
      a.occurrence = ParseDate(name, *value);
    } else if (name == "json") {
      a.json = true;
    } else {
      a.options.emplace_back(name, value.value_or(""));
    }
  }
  for (const auto& [x, y] : kConflicts) {
    if (a.Has(x) && a.Has(y)) {
      throw UsageError("--" + std::string(x) + " and --" + std::string(y) + " contradict");
    }
  }
  return a;
}

// Accepts only plain decimal digits (no sign, no spaces). At most nine digits keeps n within int:
// the largest, 999999999, fits. Example: "07" with range 1..12 gives 7; "13" is refused as out of
// range.
int ParseInt(std::string_view option, const std::string& value, int low, int high) {
  int n = 0;
  bool ok = !value.empty() && value.size() <= 9;
  for (char ch : value) {
    ok = ok && ch >= '0' && ch <= '9';
    // Once a non-digit is seen, ok stays false and n stops growing.
    if (ok) n = n * 10 + (ch - '0');
  }
  if (!ok || n < low || n > high) {
    throw UsageError("--" + std::string(option) + ": \"" + value + "\" is not a number from " +
                     std::to_string(low) + " to " + std::to_string(high));
  }
  return n;
}

// The change the item options ask for. Values are checked here, before the store is opened.
ItemChange ChangeFromOptions(const Args& a) {
  // Only options that were given set a field; all other fields stay empty, so ApplyChange leaves
  // those properties as they are.
  ItemChange c;
  // Creates the RecurrenceChange on first use, so c.recurrence is set only when at least one
  // pattern option was given; Add relies on that to demand --recur.
  auto recurrence = [&c]() -> RecurrenceChange& {
    if (!c.recurrence) c.recurrence.emplace();
    return *c.recurrence;
  };
  for (const auto& [name, value] : a.options) {
    if (name == "subject") c.subject = value;
    if (name == "body") c.body = value;
    if (name == "categories") c.categories = value;
    if (name == "importance") c.importance = ParseInt(name, value, 0, 2);
    // --private and --no-private set sensitivity to 2 and 0; ParseArgs has already refused the
    // pair together.
    if (name == "private") c.sensitivity = 2;
    if (name == "no-private") c.sensitivity = 0;
    if (name == "start") c.start = ParseDate(name, value);
    if (name == "end") c.end = ParseDate(name, value);
    if (name == "all-day") c.all_day = true;
    if (name == "no-all-day") c.all_day = false;
    if (name == "location") c.location = value;
    if (name == "attendees") c.attendees = value;
    if (name == "reminder") {
      c.reminder_set = true;
      c.reminder_minutes = ParseInt(name, value, 0, 999999);
    }
    if (name == "no-reminder") c.reminder_set = false;
    if (name == "no-recur") c.clear_recurrence = true;
    if (name == "recur") {
      recurrence().type = RecurrenceTypeFromName(value);
      // RecurrenceTypeFromName gives nothing for an unknown name, which is reported with the
      // accepted names.
      if (!recurrence().type) {
        throw UsageError("--recur: \"" + value +
                         "\" is not daily, weekly, monthly, monthnth, yearly or yearnth");
      }
    }
    if (name == "interval") {
      recurrence().interval = ParseInt(name, value, 1, 999);
      // Marks the interval as counted the command line's way; see
      // RecurrenceChange::interval_in_years.
      recurrence().interval_in_years = true;
    }
    if (name == "days") {
      // DayMaskFromNames also gives nothing for an empty list, so "--days=" is refused too.
      recurrence().day_of_week_mask = DayMaskFromNames(value);
      if (!recurrence().day_of_week_mask) {
        throw UsageError("--days: \"" + value + "\" is not a list like mon,wed (sun..sat)");
      }
    }
    if (name == "day-of-month") recurrence().day_of_month = ParseInt(name, value, 1, 31);
    if (name == "instance") recurrence().instance = ParseInt(name, value, 1, 5);
    if (name == "month") recurrence().month_of_year = ParseInt(name, value, 1, 12);
    if (name == "until") {
      // "none" gives a series without end; any other value must parse as a date.
      recurrence().pattern_end =
          value == "none" ? outlook::kNoEndDate : ParseDate(name, value).Date();
    }
    if (name == "due") c.due_date = ParseDate(name, value).Date();
    if (name == "no-due") c.due_date = outlook::kNoDate;
    if (name == "complete") c.complete = true;
    if (name == "completed") {
      // --completed implies --complete, so it needs no second option.
      c.complete = true;
      c.date_completed = ParseDate(name, value).Date();
    }
    if (name == "incomplete") c.complete = false;
    if (name == "last") c.last_name = value;
    if (name == "first") c.first_name = value;
    if (name == "yomi-last") c.yomi_last_name = value;
    if (name == "yomi-first") c.yomi_first_name = value;
    if (name == "title") c.job_title = value;
    if (name == "mail") c.email = value;
    if (name == "business-phone") c.business_phone = value;
    if (name == "home-phone") c.home_phone = value;
  }
  // A yearly interval is stored in months, limited to 999 by ParseInt's range elsewhere; 83 years
  // is 996 months, while 84 would be 1008. Other types keep the 1..999 range.
  if (c.recurrence && c.recurrence->interval && c.recurrence->type &&
      (*c.recurrence->type == outlook::kRecursYearly ||
       *c.recurrence->type == outlook::kRecursYearNth) &&
      *c.recurrence->interval > 999 / 12) {
    throw UsageError("--interval: a yearly series repeats at most every 83 years");
  }
  return c;
}

// Fails unless every item option given applies to `target` (kind bits).
void CheckOptionsApply(const Args& a, unsigned target, std::string_view what) {
  // Reports the first option, in command-line order, that the target does not allow.
  // FindItemOption cannot return null here because ParseArgs stored only known item options.
  for (const auto& [name, value] : a.options) {
    if (!(FindItemOption(name)->applies_to & target)) {
      throw UsageError("--" + name + " does not apply to " + std::string(what));
    }
  }
}

// Example: ItemKind::kTask is 1, giving 2, which is the kTask mask bit.
unsigned KindBit(ItemKind kind) { return 1u << static_cast<int>(kind); }

// Fails on the command options a command does not take.
void CheckCommandOptions(const Args& a, bool item_options, bool json, bool occurrence) {
  // words[0] exists: RunPimstore builds a Pimstore only when at least one word was given.
  std::string_view command = a.words[0];
  // Names the first item option given, as an example of what the command does not take.
  if (!item_options && !a.options.empty()) {
    throw UsageError(std::string(command) + " takes no --" + a.options.front().first);
  }
  if (!json && a.json) throw UsageError(std::string(command) + " takes no --json");
  if (!occurrence && a.occurrence)
    throw UsageError(std::string(command) + " takes no --occurrence");
}

void CheckWordCount(const Args& a, size_t count, std::string_view form) {
  if (a.words.size() != count) throw UsageError("usage: pimstore " + std::string(form));
}

void WriteJson(std::ostream& out, const Json& j) {
  // Two-space indent, non-ASCII text written as UTF-8, and invalid UTF-8 from the store replaced
  // rather than making dump throw.
  out << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

// A value on one line: line breaks and tabs escaped.
std::string OneLine(const std::string& text) {
  // The backslash is escaped too, so an escaped line break ("\n") stays distinct from a literal
  // backslash followed by n. Example: a backslash, then n, then a real line break becomes four
  // characters plus "\n".
  std::string line;
  for (char ch : text) {
    if (ch == '\\') {
      line += "\\\\";
    } else if (ch == '\n') {
      line += "\\n";
    } else if (ch == '\r') {
      line += "\\r";
    } else if (ch == '\t') {
      line += "\\t";
    } else {
      line += ch;
    }
  }
  return line;
}

// Strings go through OneLine so a value never spans lines; null reads "none", numbers and booleans
// appear as JSON writes them.
std::string ScalarText(const Json& v) {
  if (v.is_null()) return "none";
  if (v.is_string()) return OneLine(v.get<std::string>());
  return v.dump();
}

void WriteLine(std::ostream& out, const std::string& lead, const std::string& key,
               const std::string& value) {
  // An empty value leaves no trailing space after the colon, which is how headings of nested
  // objects look.
  out << lead << key << ":" << (value.empty() ? "" : " ") << value << "\n";
}

// "Name: value" lines, nested objects indented; lists of objects as "- " entries.
void WriteText(std::ostream& out, const Json& object, const std::string& indent) {
  // Recursive; each nesting level adds two spaces.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const Json& v = it.value();
    if (v.is_object()) {
      WriteLine(out, indent, it.key(), "");
      WriteText(out, v, indent + "  ");
    } else if (v.is_array() && !v.empty() && v.front().is_object()) {
      WriteLine(out, indent, it.key(), "");
      for (const Json& entry : v) {
        for (auto e = entry.begin(); e != entry.end(); ++e) {
          WriteLine(out, indent + (e == entry.begin() ? "  - " : "    "), e.key(),
                    ScalarText(e.value()));
        }
      }
    } else if (v.is_array()) {
      // A list of scalars becomes one comma-joined line; an empty list gives only "key:".
      std::string joined;
      for (const Json& x : v) joined += (joined.empty() ? "" : ",") + ScalarText(x);
      WriteLine(out, indent, it.key(), joined);
    } else {
      WriteLine(out, indent, it.key(), ScalarText(v));
    }
  }
}

// EntryID, class, date and name, tab-separated.
std::string ListLine(outlook::Item& item) {
  // KindOf gives nothing for an unknown class; such an item still gets a line, with its class
  // number and the date "-".
  std::optional<ItemKind> kind = KindOf(item);
  std::string date = "-";
  std::string name = item.Subject();
  if (kind == ItemKind::kAppointment) {
    auto& a = dynamic_cast<outlook::AppointmentItem&>(item);
    // Cuts the start to its first 16 characters, the date with hours and minutes.
    date = a.Start().ToString().substr(0, 16);
  } else if (kind == ItemKind::kTask) {
    DateTime due = dynamic_cast<outlook::TaskItem&>(item).DueDate();
    // A task without a due date keeps "-", so every line has four fields.
    if (due != outlook::kNoDate) date = due.ToString().substr(0, 10);
  } else if (kind == ItemKind::kContact) {
    auto& c = dynamic_cast<outlook::ContactItem&>(item);
    name = c.LastName();
    // A contact has no subject to show; its name reads "Last First", or only the one that is set.
    if (!c.FirstName().empty()) name += (name.empty() ? "" : " ") + c.FirstName();
  }
  std::string class_name = kind ? std::string(KindName(*kind))
                                : "class " + std::to_string(static_cast<int>(item.Class()));
  // Tab and line-break characters in the name would break the line into more fields or lines, so
  // they become spaces.
  for (char& ch : name) {
    if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
  }
  return item.EntryID() + "\t" + class_name + "\t" + date + "\t" + name;
}

// The store and its namespace, open for one command.
struct Store {
  // The application keeps the open store alive; ns is taken from it in Pimstore::Open.
  std::shared_ptr<outlook::Application> app;
  std::shared_ptr<outlook::Namespace> ns;

  // Only ComError kNotFound becomes NotFound (exit code for a missing item); every other ComError
  // goes on to RunPimstore as a store failure.
  std::shared_ptr<outlook::Item> Find(const std::string& entry_id) {
    try {
      return ns->GetItemFromID(entry_id);
    } catch (const outlook::ComError& e) {
      if (e.code == outlook::error::kNotFound) throw NotFound{"no item with EntryID " + entry_id};
      throw;
    }
  }
  // Items of the folder's default folder; used both to list and, through Add, to create.
  std::shared_ptr<outlook::Items> FolderItems(int folder) {
    return ns->GetDefaultFolder(folder)->Items();
  }
};

// The occurrence of the series `entry_id` that starts (or started, before it was moved) at
// `when`.
std::shared_ptr<outlook::AppointmentItem> FindOccurrence(Store& store, const std::string& entry_id,
                                                         const DateTime& start) {
  // Find itself throws NotFound for an unknown EntryID.
  std::shared_ptr<outlook::Item> item = store.Find(entry_id);
  auto series = std::dynamic_pointer_cast<outlook::AppointmentItem>(item);
  // Asked before GetRecurrencePattern, which would make a single appointment a series.
  if (KindOf(*item) != ItemKind::kAppointment || !series || !series->IsRecurring()) {
    throw NotFound{entry_id + " is no series, so it has no occurrence at " + start.ToString()};
  }
  try {
    // GetOccurrence reports an unknown start as kNotFound, which becomes NotFound; other store
    // errors pass through.
    return series->GetRecurrencePattern()->GetOccurrence(start);
  } catch (const outlook::ComError& e) {
    if (e.code == outlook::error::kNotFound) {
      throw NotFound{entry_id + " has no occurrence at " + start.ToString()};
    }
    throw;
  }
}

// The three names that list accepts and that key an export file; anything else gives nothing.
std::optional<int> FolderFromName(std::string_view name) {
  if (name == "calendar") return outlook::kFolderCalendar;
  if (name == "tasks") return outlook::kFolderTasks;
  if (name == "contacts") return outlook::kFolderContacts;
  return std::nullopt;
}

// Runs one parsed command. It keeps references to the arguments, streams and clock, so it must not
// outlive them; interrupted may be null, and then Ctrl-C is never checked.
class Pimstore {
 public:
  Pimstore(const Args& args, std::ostream& out, std::ostream& err, const platform::Clock& clock,
           const volatile std::sig_atomic_t* interrupted)
      : a_(args), out_(out), err_(err), clock_(clock), interrupted_(interrupted) {}

  // words is not empty here; RunPimstore checks that before building a Pimstore.
  int Run() {
    const std::string& command = a_.words[0];
    if (command == "list") return List();
    if (command == "show") return Show();
    if (command == "add") return Add();
    if (command == "edit") return Edit();
    if (command == "delete") return Delete();
    if (command == "export") return Export();
    if (command == "import") return Import();
    throw UsageError("unknown command " + command);
  }

 private:
  // kCreate is used by add and import only; every other command refuses a missing store.
  enum class Missing { kCreate, kRefuse };

  // Throws ComError when the store cannot be opened, and NoStore when it does not exist and
  // `missing` says not to create it.
  Store Open(Missing missing) {
    // --store wins over DefaultStorePath.
    std::string path = a_.store ? *a_.store : outlook::localstore::DefaultStorePath();
    // An empty path becomes a ComError, so it ends with the store-failure exit code rather than as
    // bad usage.
    if (path.empty()) {
      throw outlook::ComError(outlook::error::kStoreUnavailable,
                              "no store: give --store PATH or set MELDO_PIM_STORE");
    }
    // Checked before opening, so reading commands never create an empty store by accident.
    if (missing == Missing::kRefuse && !platform::FileExists(path)) throw NoStore{path};
    Store s;
    try {
      s.app = outlook::localstore::OpenLocalStore(path, clock_);
    } catch (const outlook::ComError& e) {
      // Keeps the store's error code but adds the path to the message.
      throw outlook::ComError(e.code, "cannot open the store " + path + ": " + e.description);
    }
    s.ns = s.app->GetNamespace("MAPI");
    return s;
  }

  int List() {
    // Word count, options and folder name are all checked before the store is opened.
    CheckWordCount(a_, 2, "list calendar|tasks|contacts [--json]");
    CheckCommandOptions(a_, false, true, false);
    std::optional<int> folder = FolderFromName(a_.words[1]);
    if (!folder)
      throw UsageError("list: \"" + a_.words[1] + "\" is not calendar, tasks or contacts");
    Store store = Open(Missing::kRefuse);
    std::shared_ptr<outlook::Items> items = store.FolderItems(*folder);
    Json all = Json::array();
    // Walks the folder with GetFirst and GetNext until an empty pointer. Text lines are written as
    // they come, so on Ctrl-C the lines already printed stay; with --json the array is written
    // only at the end, so nothing is.
    for (auto item = items->GetFirst(); item; item = items->GetNext()) {
      CheckInterrupt("interrupted");
      if (a_.json) {
        all.push_back(ItemToJson(*item, false));
      } else {
        out_ << ListLine(*item) << "\n";
      }
    }
    if (a_.json) WriteJson(out_, all);
    return kPimstoreOk;
  }

  int Show() {
    CheckWordCount(a_, 2, "show ENTRYID [--json]");
    CheckCommandOptions(a_, false, true, false);
    Store store = Open(Missing::kRefuse);
    // with_trace is set, so show also prints the properties only the support trace reads.
    Json j = ItemToJson(*store.Find(a_.words[1]), true);
    if (a_.json) {
      WriteJson(out_, j);
    } else {
      WriteText(out_, j, "");
    }
    return kPimstoreOk;
  }

  int Add() {
    CheckWordCount(a_, 2, "add appointment|task|contact|distlist|note OPTIONS");
    // add takes item options and --json, but not --occurrence.
    CheckCommandOptions(a_, true, true, false);
    std::optional<ItemKind> kind = KindFromName(a_.words[1]);
    if (!kind) {
      throw UsageError("add: \"" + a_.words[1] +
                       "\" is not appointment, task, contact, distlist or note");
    }
    // The options are checked against the one kind being added, before any value is parsed.
    CheckOptionsApply(a_, KindBit(*kind), "a " + std::string(KindName(*kind)));
    ItemChange change = ChangeFromOptions(a_);
    // A contact needs a name part instead of a subject.
    if (*kind == ItemKind::kContact) {
      if (!change.last_name && !change.first_name)
        throw UsageError("add contact needs --last or --first");
    } else if (!change.subject) {
      throw UsageError("add " + std::string(KindName(*kind)) + " needs --subject");
    }
    if (*kind == ItemKind::kAppointment && !change.start) {
      throw UsageError("add appointment needs --start");
    }
    // An all-day appointment may leave out --end, since its end defaults as described in the usage
    // text.
    if (*kind == ItemKind::kAppointment && !change.end && change.all_day != true) {
      throw UsageError("add appointment needs --end (or --all-day)");
    }
    // Checked again when the item is made; here so that a refused command opens no store.
    if (change.start && change.end && *change.end < *change.start && change.all_day != true) {
      throw UsageError("the end " + change.end->ToString() + " lies before the start");
    }
    // Pattern options without --recur could not describe a series.
    if (change.recurrence && !change.recurrence->type) {
      throw UsageError("the pattern options need --recur");
    }
    // Creates the store file when it does not exist yet.
    Store store = Open(Missing::kCreate);
    std::string id = Create(store, *kind, change);
    if (a_.json) {
      // Looked up again by its new EntryID, so the JSON shows the item as saved.
      WriteJson(out_, ItemToJson(*store.Find(id), false));
    } else {
      out_ << id << "\n";
    }
    return kPimstoreOk;
  }

  // Adds the item to its kind's default folder, sets the change and saves it. Occurrences come
  // after the Save because ApplyOccurrences needs a saved series; only an appointment change can
  // hold any, so the cast is on an appointment.
  std::string Create(Store& store, ItemKind kind, const ItemChange& change) {
    std::shared_ptr<outlook::Item> item = store.FolderItems(FolderOf(kind))->Add(ItemTypeOf(kind));
    ApplyChange(*item, kind, true, change, clock_);
    item->Save();
    if (!change.occurrences.empty()) {
      ApplyOccurrences(dynamic_cast<outlook::AppointmentItem&>(*item), change.occurrences);
    }
    // The EntryID is read after Save, once the item has been written.
    return item->EntryID();
  }

  int Edit() {
    CheckWordCount(a_, 2, "edit ENTRYID OPTIONS");
    CheckCommandOptions(a_, true, true, true);
    // --json alone is no change, so it is refused.
    if (a_.options.empty()) throw UsageError("edit: nothing to change");
    // Values are parsed before the store is opened.
    ItemChange change = ChangeFromOptions(a_);
    const std::string& id = a_.words[1];
    if (a_.occurrence) {
      // Only subject, start and end carry the occurrence bit, so any other option is refused for
      // one occurrence.
      CheckOptionsApply(a_, kOccurrence, "one occurrence");
      Store store = Open(Missing::kRefuse);
      std::shared_ptr<outlook::AppointmentItem> occurrence =
          FindOccurrence(store, id, *a_.occurrence);
      // The occurrence is changed as an existing appointment, so moving only its start keeps its
      // length.
      ApplyChange(*occurrence, ItemKind::kAppointment, false, change, clock_);
      occurrence->Save();
      // Prints the whole series, found again by its EntryID, rather than the one occurrence.
      if (a_.json) WriteJson(out_, ItemToJson(*store.Find(id), false));
      return kPimstoreOk;
    }
    Store store = Open(Missing::kRefuse);
    std::shared_ptr<outlook::Item> item = store.Find(id);
    // The kind is known only once the item is found, so this option check runs after the store is
    // opened.
    std::optional<ItemKind> kind = KindOf(*item);
    if (!kind) throw UsageError("pimstore cannot edit an item of this class");
    CheckOptionsApply(a_, KindBit(*kind), "a " + std::string(KindName(*kind)));
    ApplyChange(*item, *kind, false, change, clock_);
    item->Save();
    if (a_.json) WriteJson(out_, ItemToJson(*store.Find(id), false));
    return kPimstoreOk;
  }

  int Delete() {
    CheckWordCount(a_, 2, "delete ENTRYID [--occurrence DATE]");
    // delete takes only --occurrence; without it the whole item, a whole series included, is
    // deleted.
    CheckCommandOptions(a_, false, false, true);
    Store store = Open(Missing::kRefuse);
    if (a_.occurrence) {
      FindOccurrence(store, a_.words[1], *a_.occurrence)->Delete();
    } else {
      store.Find(a_.words[1])->Delete();
    }
    return kPimstoreOk;
  }

  int Export() {
    CheckWordCount(a_, 1, "export [--json]");
    CheckCommandOptions(a_, false, true, false);
    Store store = Open(Missing::kRefuse);
    // ordered_json keeps the keys in the order calendar, tasks, contacts, which is the shape
    // ReadImportFile accepts.
    Json all;
    for (auto [name, folder] : {std::pair{"calendar", outlook::kFolderCalendar},
                                {"tasks", outlook::kFolderTasks},
                                {"contacts", outlook::kFolderContacts}}) {
      Json items = Json::array();
      std::shared_ptr<outlook::Items> walk = store.FolderItems(folder);
      // Ctrl-C is checked between items; the JSON is written only after all three folders, so an
      // interrupted export writes nothing.
      for (auto item = walk->GetFirst(); item; item = walk->GetNext()) {
        CheckInterrupt("interrupted");
        items.push_back(ItemToJson(*item, false));
      }
      all[name] = std::move(items);
    }
    WriteJson(out_, all);
    return kPimstoreOk;
  }

  // The items of an import file: {"calendar": [...], "tasks": [...], "contacts": [...]} as
  // export writes it, or one list of items (as list --json writes it).
  static std::vector<std::pair<ItemKind, ItemChange>> ReadImportFile(const std::string& path) {
    // Static: reads and checks the whole file without any store, so a bad file is refused before
    // one is opened.
    std::optional<std::string> text = platform::ReadWholeFile(path);
    if (!text) throw UsageError("import: cannot read " + path);
    // Parsing with exceptions turned off yields a discarded value for invalid JSON instead of
    // throwing.
    Json file = Json::parse(*text, nullptr, false);
    if (file.is_discarded()) throw UsageError("import: " + path + " is not JSON (UTF-8)");
    std::vector<std::pair<std::string, const Json*>> lists;
    if (file.is_array()) {
      lists.emplace_back("", &file);
    } else if (file.is_object()) {
      for (auto it = file.begin(); it != file.end(); ++it) {
        // An object may hold only the three folder names, each with a list; an empty object gives
        // no items.
        if (!FolderFromName(it.key()) || !it.value().is_array()) {
          throw UsageError("import: " + path + ": \"" + it.key() +
                           "\" is not a list of calendar, tasks or contacts");
        }
        lists.emplace_back(it.key(), &it.value());
      }
    } else {
      throw UsageError("import: " + path + " holds neither a list of items nor an export");
    }
    std::vector<std::pair<ItemKind, ItemChange>> items;
    for (const auto& [folder_name, list] : lists) {
      for (const Json& j : *list) {
        // Items are numbered across all lists, not per list. Example: after three calendar items
        // the first task is "tasks item 4".
        std::string where = folder_name.empty() ? std::string() : folder_name + " ";
        where += "item " + std::to_string(items.size() + 1);
        try {
          // UsageError from ItemFromJson is rethrown with the place of the item; other exceptions
          // pass unchanged.
          items.push_back(ItemFromJson(j));
        } catch (const UsageError& e) {
          throw UsageError("import: " + where + ": " + e.what());
        }
        // In an export-shaped file each item must belong to the folder of its list; a bare list
        // has no folder to check against.
        if (!folder_name.empty() && FolderOf(items.back().first) != *FolderFromName(folder_name)) {
          throw UsageError("import: " + where + ": a " + std::string(KindName(items.back().first)) +
                           " does not belong in " + folder_name);
        }
      }
    }
    return items;
  }

  int Import() {
    CheckWordCount(a_, 2, "import FILE");
    CheckCommandOptions(a_, false, false, false);
    // The whole file is read and checked first, so a bad file adds nothing.
    std::vector<std::pair<ItemKind, ItemChange>> items = ReadImportFile(a_.words[1]);
    CheckInterrupt("interrupted; nothing was imported");
    Store store = Open(Missing::kCreate);
    // One transaction: a failure or Ctrl-C part way leaves the store as it was, and the
    // EntryIDs are printed only once they are there to stay.
    std::vector<std::string> ids;
    {
      outlook::localstore::StoreTransaction transaction(*store.app);
      try {
        for (const auto& [kind, change] : items) {
          CheckInterrupt("interrupted; nothing was imported");
          ids.push_back(Create(store, kind, change));
        }
      } catch (const Interrupted&) {
        throw;
      } catch (...) {
        // Counts from one: after two items were created, a failure on the third reports item 3.
        err_ << "pimstore: import stopped at item " << ids.size() + 1 << " of " << items.size()
             << "; nothing was imported\n";
        throw;
      }
      // A Ctrl-C after the last item but before Commit still undoes the whole import.
      CheckInterrupt("interrupted; nothing was imported");
      transaction.Commit();
    }
    // The new EntryIDs are printed in file order, one per line.
    for (const std::string& id : ids) out_ << id << "\n";
    return kPimstoreOk;
  }

  // Reads the flag the caller's signal handler sets; it is polled between items, so a single store
  // call is never cut short.
  void CheckInterrupt(const char* what) const {
    if (interrupted_ && *interrupted_) throw Interrupted{what};
  }

  const Args& a_;
  std::ostream& out_;
  std::ostream& err_;
  const platform::Clock& clock_;
  const volatile std::sig_atomic_t* interrupted_;
};

// The code is shown as its 32-bit unsigned pattern in eight hex digits; for example -1 gives
// 0xFFFFFFFF.
std::string Hex(std::int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

// Bad usage, an unknown EntryID, a missing store, an interruption and store failures each end with
// their own exit code; store failures and any other exception give the failure code.
int RunPimstore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const platform::Clock& clock, const volatile std::sig_atomic_t* interrupted) {
  try {
    Args a = ParseArgs(args);
    // Help wins over --version and over any command, and also answers the word "help".
    if (a.help || (!a.words.empty() && a.words[0] == "help")) {
      out << kUsage;
      return kPimstoreOk;
    }
    if (a.version) {
      out << "pimstore (OrvaneSync) " << core::ProgramVersion() << "\n";
      return kPimstoreOk;
    }
    // With no command the usage goes to err and counts as bad usage.
    if (a.words.empty()) {
      err << kUsage;
      return kPimstoreUsage;
    }
    return Pimstore(a, out, err, clock, interrupted).Run();
  } catch (const UsageError& e) {
    err << "pimstore: " << e.what() << "\n(pimstore --help shows the usage)\n";
    return kPimstoreUsage;
  } catch (const NotFound& e) {
    err << "pimstore: " << e.message << "\n";
    return kPimstoreNotFound;
  } catch (const NoStore& e) {
    err << "pimstore: there is no store at " << e.path << " (add or import creates one)\n";
    // A missing store shares the failure code with store errors, as the usage text lists.
    return kPimstoreFailed;
  } catch (const Interrupted& e) {
    err << "pimstore: " << e.message << "\n";
    return kPimstoreInterrupted;
  } catch (const outlook::ComError& e) {
    err << "pimstore: " << e.description << " (" << Hex(e.code) << ")\n";
    return kPimstoreFailed;
  } catch (const std::exception& e) {
    err << "pimstore: " << e.what() << "\n";
    return kPimstoreFailed;
  }
}

}  // namespace cli
