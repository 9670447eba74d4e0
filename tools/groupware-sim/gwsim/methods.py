"""The XML-RPC methods: what each answers and what each sync call changes."""
import copy
import datetime
import re

from gwsim import rules
from gwsim.xmlrpc_io import SimFault

SCHEDULE_TEXT_MEMBERS = (
    "type", "date", "setDate", "setTime", "endDate", "endTime", "repeatType", "repeatDay",
    "limitDate", "private", "event", "detail", "memo", "companyName", "companyZip",
    "companyAddress", "companyRoutePath", "companyRouteTime", "companyRouteFare", "companyTel",
    "url")
SCHEDULE_TYPES = ("normal", "regular", "banner")
# What a schedule item says in full: a member left out is empty.
SCHEDULE_VERSION_MEMBERS = ("type", "setDate", "setTime", "endDate", "endTime", "repeatType",
                            "repeatDay", "limitDate", "private")
# What a schedule item may leave alone: the title, menu word and memo, which the client's
# writer always sends unless the user switched a field off, and the visit destination and the
# URL, which it never sends, stay as they were when left out.
SCHEDULE_KEPT_MEMBERS = ("event", "detail", "memo", "companyName", "companyZip",
                         "companyAddress", "companyRoutePath", "companyRouteTime",
                         "companyRouteFare", "companyTel", "url")
SCHEDULE_DATES = ("date", "setDate", "endDate", "limitDate")
SCHEDULE_ARRAYS = ("users", "facilities", "exceptions")

TODO_READ = ("id", "timestamp", "name", "category", "limitDate", "priority", "memo", "finish",
             "endDate")
# The names a ToDo is written with, against the names it is read with.
TODO_WRITE = {"name": "name", "memo": "memo", "categories": "category", "priority": "priority",
              "limitDate": "limitDate", "dateEnd": "endDate", "finish": "finish"}

ADDRESS_READ = ("id", "timestamp", "lastName", "firstName", "lastYomi", "firstYomi", "post",
                "tel", "mail", "memo", "group")
ADDRESS_WRITE = ("lastName", "firstName", "lastYomi", "firstYomi", "post", "tel", "mail", "memo",
                 "group")


class Context:
    """One call: the state, the calling user, the server clock and the server settings."""

    def __init__(self, state, user, now, config):
        self.state = state
        self.user = user
        self.now = now
        self.config = config

    def timestamp(self):
        return str(int(self.now))


def _text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, (list, tuple, dict)):
        raise SimFault(11213)
    return str(value)


def _range(params):
    """The requested date range, or None for everything."""
    if len(params) < 2:
        return None
    if not isinstance(params[1], dict):
        raise SimFault(11213)
    start = _text(params[1].get("setDate")) or "0000-00-00"
    end = _text(params[1].get("endDate")) or "9999-99-99"
    return start, end


def _items(params):
    if len(params) < 2:
        raise SimFault(11214)
    items = params[1]
    if not isinstance(items, list) or not all(isinstance(i, dict) for i in items):
        raise SimFault(11213)
    return items


# --- checks of sync items -----------------------------------------------------------------

_DATE = re.compile(r"\d{4}-\d{2}-\d{2}\Z")
_TIME = re.compile(r"(\d{2}):(\d{2}):(\d{2})\Z")
_NUMBER = re.compile(r"-?\d+\Z")


def _bad(member, value=None):
    text = "リクエストメッセージのパラメータが不正です。(%s)" % member
    if value is not None:
        text = "リクエストメッセージのパラメータが不正です。(%s=%s)" % (member, value)
    return SimFault(11213, text)


def _missing(member):
    return SimFault(11214, "リクエストメッセージのパラメータが不足しています。(%s)" % member)


def is_date(text):
    if not _DATE.match(text):
        return False
    try:
        datetime.date.fromisoformat(text)
    except ValueError:
        return False
    return True


def is_time(text, end=False):
    match = _TIME.match(text)
    if not match:
        return False
    hour, minute, second = (int(g) for g in match.groups())
    if end and (hour, minute, second) == (24, 0, 0):
        return True
    return hour < 24 and minute < 60 and second < 60


def _check_item(item, arrays=(), booleans=()):
    """The value types of an item, then the members every item needs: method, clientId, and
    the id of the entry a "modify" or "delete" is for."""
    for name, value in item.items():
        if name in arrays:
            if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
                raise _bad(name)
        elif name in booleans:
            if not isinstance(value, bool):
                raise _bad(name)
        elif not isinstance(value, str):
            raise _bad(name)
    method = item.get("method", "")
    if not method:
        raise _missing("method")
    if not item.get("clientId", ""):
        raise _missing("clientId")
    if method not in ("entry", "modify", "delete"):
        raise SimFault(11213, "method が不正です。(%s)" % method)
    if method in ("modify", "delete") and not item.get("id", ""):
        raise _missing("id")
    return method


def _check_dates(item, members):
    for member in members:
        value = item.get(member, "")
        if value and not is_date(value):
            raise _bad(member, value)


def _refuse(ctx, entry):
    """The fault an entry's admin flag holds for the caller's writes, if any."""
    code = (entry.get("refuse") or {}).get(ctx.user["id"])
    if code:
        raise SimFault(int(code), "このデータは変更できません。(id=%s)" % entry["id"])


# --- system ---------------------------------------------------------------------------------

def get_version_info(ctx, params):
    return {"version": "1.0", "productName": "サイボウズ Office",
            "productVersion": ctx.config["product_version"],
            "productBuild": ctx.config["product_build"],
            "timestamp": ctx.timestamp(), "loginMethod": ctx.config["login_method"]}


def _group_name(state, group_id):
    group = next((g for g in state.data["groups"] if str(g.get("id")) == str(group_id)), None)
    return group.get("name", "") if group else ""


def get_users(ctx, params):
    state = ctx.state
    return [{"name": u.get("name", ""), "id": u.get("id", ""),
             "groups": _group_name(state, u.get("group", "")), "users": ""}
            for u in state.data["users"]]


def get_groups(ctx, params):
    state = ctx.state
    return [{"name": g.get("name", ""), "id": g.get("id", ""), "groups": "",
             "users": [{"name": u.get("name", ""), "uid": u.get("id", "")}
                       for u in state.data["users"] if str(u.get("group")) == str(g.get("id"))]}
            for g in state.data["groups"]]


def get_facilities(ctx, params):
    return [{"id": f.get("id", ""), "name": f.get("name", ""), "group": f.get("group", "")}
            for f in ctx.state.data["facilities"]]


# --- schedules ------------------------------------------------------------------------------

def _sees(user, entry):
    return (user["id"] in entry.get("users", []) or
            (user.get("group") and user["group"] in entry.get("groups", [])))


def _span(entry):
    start = entry.get("setDate") or entry.get("date", "")
    if entry.get("type") == "regular":
        return start, entry.get("limitDate") or "9999-99-99"
    return start, entry.get("endDate") or start


def _exceptions_for(entry, user_id):
    """The series' exception dates as one user sees them: the common ones and the
    occurrences this user alone removed."""
    dates = set(entry.get("exceptions", []))
    dates.update((entry.get("userExceptions") or {}).get(user_id, []))
    return sorted(dates)


def _schedule_answer(state, entry, user_id):
    users = {u["id"]: u for u in state.data["users"]}
    groups = {g["id"]: g for g in state.data["groups"]}
    facilities = {f["id"]: f for f in state.data["facilities"]}
    answer = {"id": entry["id"], "timestamp": entry.get("timestamp", ""),
              "date": entry.get("setDate") or entry.get("date", "")}
    for member in SCHEDULE_TEXT_MEMBERS:
        if member != "date":
            answer[member] = entry.get(member, "")
    answer["exceptions"] = _exceptions_for(entry, user_id)
    people = [{"name": users[i].get("name", ""), "uid": i}
              for i in entry.get("users", []) if i in users]
    people += [{"name": groups[i].get("name", ""), "gid": i}
               for i in entry.get("groups", []) if i in groups]
    answer["users"] = people
    answer["facilities"] = [{"name": facilities[i].get("name", ""), "fid": i}
                            for i in entry.get("facilities", []) if i in facilities]
    return answer


def schedule_get_datas(ctx, params):
    if len(params) < 2:
        raise SimFault(11214)
    window = _range(params)
    found = []
    for entry in ctx.state.entries("schedule"):
        if not _sees(ctx.user, entry):
            continue
        if window:
            start, end = _span(entry)
            if start > window[1] or end < window[0]:
                continue
        found.append(_schedule_answer(ctx.state, entry, ctx.user["id"]))
    return found


def _check_schedule_item(item):
    method = _check_item(item, arrays=SCHEDULE_ARRAYS, booleans=("deleteAll",))
    _check_dates(item, SCHEDULE_DATES)
    for date in item.get("exceptions", []):
        if not is_date(date):
            raise _bad("exceptions", date)
    if item.get("setTime") and not is_time(item["setTime"]):
        raise _bad("setTime", item["setTime"])
    if item.get("endTime") and not is_time(item["endTime"], end=True):
        raise _bad("endTime", item["endTime"])
    if item.get("private", "") not in ("", "0", "1"):
        raise _bad("private", item["private"])
    if item.get("repeatType", "") not in ("",) + rules.RULES:
        raise _bad("repeatType", item["repeatType"])
    return method


def _schedule_version(ctx, item, old):
    """The entry as a whole item describes it: a new entry, or the next version of `old`."""
    entry = copy.deepcopy(old) if old else {
        "users": [], "groups": [], "facilities": [], "exceptions": []}
    entry.pop("date", None)
    kind = item.get("type") or "normal"
    if kind not in SCHEDULE_TYPES:
        raise SimFault(11212, "type が不正です。(%s)" % kind)
    for member in SCHEDULE_VERSION_MEMBERS:
        entry[member] = item.get(member, "")
    entry["type"] = kind
    for member in SCHEDULE_KEPT_MEMBERS:
        if member in item or old is None:
            entry[member] = item.get(member, "")
    entry["setDate"] = entry["setDate"] or item.get("date", "")
    if not entry["setDate"]:
        raise _missing("setDate")
    entry["private"] = entry["private"] or "0"

    if "users" in item or old is None:
        entry["users"] = list(dict.fromkeys(item.get("users", [])))
    if ctx.user["id"] not in entry["users"]:
        # The one who writes an entry always takes part in it, or it would vanish from
        # their view.
        entry["users"].insert(0, ctx.user["id"])
    if "facilities" in item:
        # The pair is id then name; the id counts.
        entry["facilities"] = item["facilities"][:1]

    if kind == "banner":
        entry.update({"setTime": "", "endTime": "", "facilities": []})
    if kind == "regular":
        if not entry["repeatType"]:
            raise _missing("repeatType")
        day = entry["repeatDay"]
        if entry["repeatType"] in rules.WEEKDAY_RULES + ("month",):
            highest = 31 if entry["repeatType"] == "month" else 6
            if not day.isdigit() or int(day) > highest:
                raise _bad("repeatDay", day)
        elif day and not day.isdigit():
            raise _bad("repeatDay", day)
        # The series' end travels as endDate too; each occurrence ends on its own day.
        end = entry["endDate"]
        if not entry["limitDate"] and end and end != entry["setDate"]:
            entry["limitDate"] = end
        entry["endDate"] = entry["setDate"]
        if entry["limitDate"] and entry["limitDate"] < entry["setDate"]:
            raise _bad("limitDate", entry["limitDate"])
        if old is None:
            entry["exceptions"] = sorted(set(item.get("exceptions", [])))
    else:
        entry.update({"repeatType": "", "repeatDay": "", "limitDate": "", "exceptions": []})
        entry.pop("userExceptions", None)
        entry["endDate"] = entry["endDate"] or entry["setDate"]
        if entry["endDate"] < entry["setDate"]:
            raise _bad("endDate", entry["endDate"])
        if (entry["endDate"] == entry["setDate"] and entry["setTime"] and entry["endTime"] and
                entry["endTime"] < entry["setTime"]):
            raise _bad("endTime", entry["endTime"])
    entry["timestamp"] = ctx.timestamp()
    return entry


def _occurrence(entry, item):
    """The date of an "apply" "this" item, checked against the series."""
    date = item.get("date", "")
    if not date:
        raise _missing("date")
    if entry.get("type") != "regular":
        raise SimFault(11213, "繰り返し予定ではありません。(id=%s)" % entry["id"])
    if not rules.series_occurs(entry, date):
        raise SimFault(11213, "その日に予定はありません。(id=%s, date=%s)"
                       % (entry["id"], date))
    return date


def _schedule_item(ctx, item, tx):
    method = _check_schedule_item(item)
    if method == "entry":
        entry = _schedule_version(ctx, item, None)
        entry["id"] = tx.new_id()
        tx.add("schedule", entry)
        return entry["id"]
    entry_id = item["id"]
    entry = tx.find("schedule", entry_id)
    if entry is None or not _sees(ctx.user, entry):
        raise SimFault(11213, "予定が見つかりません。(id=%s)" % entry_id)
    _refuse(ctx, entry)
    apply_to = item.get("apply") or "all"
    if method == "modify":
        if apply_to == "this":
            date = _occurrence(entry, item)
            series = tx.edit("schedule", entry_id)
            _add_exception(series, date, ctx)
            single = copy.deepcopy(series)
            single.pop("userExceptions", None)
            single.update({"id": tx.new_id(), "type": "normal", "setDate": date,
                           "endDate": date, "repeatType": "", "repeatDay": "",
                           "limitDate": "", "exceptions": [], "timestamp": ctx.timestamp()})
            for member in SCHEDULE_TEXT_MEMBERS:
                if member in item and member not in ("type", "date", "repeatType", "repeatDay",
                                                     "limitDate"):
                    single[member] = item[member]
            if "users" in item:
                single["users"] = list(dict.fromkeys([ctx.user["id"]] + item["users"]))
            if "facilities" in item:
                single["facilities"] = item["facilities"][:1]
            tx.add("schedule", single)
            return single["id"]
        version = _schedule_version(ctx, item, entry)
        tx.edit("schedule", entry_id).update(version)
        return entry_id
    # delete
    delete_all = item.get("deleteAll", True)
    if apply_to == "this":
        date = _occurrence(entry, item)
        series = tx.edit("schedule", entry_id)
        if delete_all:
            _add_exception(series, date, ctx)
        else:
            # Gone for the caller only; the other participants keep the occurrence.
            own = series.setdefault("userExceptions", {}).setdefault(ctx.user["id"], [])
            if date not in own:
                own.append(date)
            series["timestamp"] = ctx.timestamp()
        return entry_id
    if not delete_all:
        kept = tx.edit("schedule", entry_id)
        kept["users"] = [u for u in kept.get("users", []) if u != ctx.user["id"]]
        kept["timestamp"] = ctx.timestamp()
        if kept["users"] or kept.get("groups"):
            return entry_id
    tx.delete("schedule", entry_id)
    return entry_id


def _add_exception(entry, date, ctx):
    exceptions = entry.setdefault("exceptions", [])
    if date not in exceptions:
        exceptions.append(date)
        exceptions.sort()
    entry["timestamp"] = ctx.timestamp()


def _sync(ctx, params, kind, apply_item):
    """Applies the items of a sync call in order. A refused item answers its fault for the
    whole call; what came before it is kept only with partial writes switched on."""
    items = _items(params)
    tx = ctx.state.transaction()
    results = []
    for item in items:
        item_tx = tx.child()
        try:
            entry_id = apply_item(ctx, item, item_tx)
        except SimFault:
            if ctx.config.get("partial_writes"):
                ctx.state.commit(tx)
            raise
        tx.merge(item_tx)
        results.append({"id": entry_id, "method": item["method"],
                        "clientId": item["clientId"]})
    ctx.state.commit(tx)
    return results


def schedule_sync(ctx, params):
    return _sync(ctx, params, "schedule", _schedule_item)


# --- ToDos and addresses ----------------------------------------------------------------------

def todo_get_datas(ctx, params):
    _range(params)  # accepted, but every ToDo is answered; the client filters by date
    return [{m: e.get(m, "") for m in TODO_READ}
            for e in ctx.state.entries("todo") if e.get("owner") == ctx.user["id"]]


def address_get_datas(ctx, params):
    return [{m: e.get(m, "") for m in ADDRESS_READ}
            for e in ctx.state.entries("address") if e.get("owner") == ctx.user["id"]]


def _check_todo_item(item):
    method = _check_item(item)
    _check_dates(item, ("limitDate", "dateEnd"))
    if item.get("finish", "") not in ("", "0", "1"):
        raise _bad("finish", item["finish"])
    if item.get("priority") and not _NUMBER.match(item["priority"]):
        raise _bad("priority", item["priority"])
    return method


def _check_address_item(item):
    return _check_item(item)


def _owned_item(ctx, item, tx, kind, written, check):
    """entry, modify and delete of a ToDo or an address; `written` maps member to field.
    A member left out of a "modify" keeps its field."""
    method = check(item)
    if method == "entry":
        entry = {"id": tx.new_id(), "owner": ctx.user["id"], "timestamp": ctx.timestamp()}
        for member, field in written.items():
            entry[field] = item.get(member, "")
        _settle(kind, entry)
        tx.add(kind, entry)
        return entry["id"]
    entry_id = item["id"]
    entry = tx.find(kind, entry_id)
    if entry is None or entry.get("owner") != ctx.user["id"]:
        raise SimFault(11213, "データが見つかりません。(id=%s)" % entry_id)
    _refuse(ctx, entry)
    if method == "modify":
        entry = tx.edit(kind, entry_id)
        for member, field in written.items():
            if member in item:
                entry[field] = item[member]
        _settle(kind, entry)
        entry["timestamp"] = ctx.timestamp()
        return entry_id
    tx.delete(kind, entry_id)
    return entry_id


def _settle(kind, entry):
    if kind == "todo" and entry.get("finish") != "1":
        entry["endDate"] = ""  # an open ToDo has no completion date


def todo_sync(ctx, params):
    return _sync(ctx, params, "todo",
                 lambda c, i, t: _owned_item(c, i, t, "todo", TODO_WRITE, _check_todo_item))


def address_sync(ctx, params):
    written = {m: m for m in ADDRESS_WRITE}
    return _sync(ctx, params, "address",
                 lambda c, i, t: _owned_item(c, i, t, "address", written, _check_address_item))


# Method name to (handler, answered on the list path without "value").
METHODS = {
    "system.getVersionInfo": (get_version_info, False),
    "system.getUsers": (get_users, True),
    "system.getGroups": (get_groups, True),
    "system.getFacilities": (get_facilities, True),
    "schedule.getDatas": (schedule_get_datas, False),
    "schedule.sync": (schedule_sync, False),
    "todo.getDatas": (todo_get_datas, False),
    "todo.sync": (todo_sync, False),
    "address.getDatas": (address_get_datas, False),
    "address.sync": (address_sync, False),
}


def admin_edit(state, kind, op, entry_id, fields, user_id, now):
    """An edit as another web user makes it; returns the entry's id. The fields are stored as
    given, so tests can also set what a client could never send (the "refuse" flag)."""
    if kind not in ("schedule", "todo", "address"):
        raise ValueError(kind)
    tx = state.transaction()
    stamp = str(int(now))
    if op == "create":
        entry = {"id": tx.new_id(), "timestamp": stamp}
        if kind == "schedule":
            entry.update({"type": "normal", "users": [user_id] if user_id else [], "groups": [],
                          "facilities": [], "exceptions": []})
        else:
            entry["owner"] = user_id or "1"
        entry.update(fields or {})
        entry["timestamp"] = stamp
        tx.add(kind, entry)
    elif op in ("change", "delete"):
        entry = tx.edit(kind, entry_id) if entry_id is not None else None
        if entry is None:
            raise KeyError(entry_id)
        if op == "change":
            entry.update(fields or {})
            entry["timestamp"] = stamp
        else:
            tx.delete(kind, entry_id)
    else:
        raise ValueError(op)
    state.commit(tx)
    return entry["id"]
