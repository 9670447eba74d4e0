"""The XML-RPC methods: what each answers and what each sync call changes."""
import copy

from gwsim.xmlrpc_io import SimFault

SCHEDULE_TEXT_MEMBERS = (
    "type", "date", "setDate", "setTime", "endDate", "endTime", "repeatType", "repeatDay",
    "limitDate", "private", "event", "detail", "memo", "companyName", "companyZip",
    "companyAddress", "companyRoutePath", "companyRouteTime", "companyRouteFare", "companyTel",
    "url")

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


def _schedule_answer(state, entry):
    users = {u["id"]: u for u in state.data["users"]}
    groups = {g["id"]: g for g in state.data["groups"]}
    facilities = {f["id"]: f for f in state.data["facilities"]}
    answer = {"id": entry["id"], "timestamp": entry.get("timestamp", ""),
              "date": entry.get("setDate") or entry.get("date", "")}
    for member in SCHEDULE_TEXT_MEMBERS:
        if member != "date":
            answer[member] = entry.get(member, "")
    answer["exceptions"] = list(entry.get("exceptions", []))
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
        found.append(_schedule_answer(ctx.state, entry))
    return found


def _apply_schedule_members(entry, item):
    for member in SCHEDULE_TEXT_MEMBERS:
        if member in item:
            entry[member] = _text(item[member])
    if "users" in item:
        users = item["users"]
        entry["users"] = [_text(u) for u in users] if isinstance(users, list) else []
    if "facilities" in item:
        facilities = item["facilities"]
        # The pair is id then name; the id counts.
        entry["facilities"] = [_text(facilities[0])] if isinstance(facilities, list) and \
            facilities else []
    if "exceptions" in item and isinstance(item["exceptions"], list):
        entry["exceptions"] = [_text(d) for d in item["exceptions"]]
    if not entry.get("setDate") and entry.get("date"):
        entry["setDate"] = entry["date"]


def _new_schedule(ctx):
    return {"id": ctx.state.new_id(), "timestamp": ctx.timestamp(), "type": "normal",
            "users": [ctx.user["id"]], "groups": [], "facilities": [], "exceptions": []}


def _schedule_item(ctx, item, entries):
    method = _text(item.get("method"))
    entry_id = _text(item.get("id"))
    apply_to = _text(item.get("apply")) or "all"
    if method == "entry":
        entry = _new_schedule(ctx)
        _apply_schedule_members(entry, item)
        if ctx.user["id"] not in entry["users"]:
            # The one who registers an entry always takes part in it.
            entry["users"].insert(0, ctx.user["id"])
        entries.append(entry)
        return entry["id"]
    entry = next((e for e in entries if e["id"] == entry_id and _sees(ctx.user, e)), None)
    if entry is None:
        raise SimFault(11213, "予定が見つかりません。(id=%s)" % entry_id)
    date = _text(item.get("date"))
    if method == "modify":
        if apply_to == "this" and date and entry.get("type") == "regular":
            _add_exception(entry, date, ctx)
            single = copy.deepcopy(entry)
            single.update({"id": ctx.state.new_id(), "type": "normal", "setDate": date,
                           "endDate": date, "date": date, "repeatType": "", "repeatDay": "",
                           "limitDate": "", "exceptions": [], "timestamp": ctx.timestamp()})
            _apply_schedule_members(single, {k: v for k, v in item.items()
                                             if k not in ("type", "repeatType", "repeatDay",
                                                          "limitDate", "exceptions")})
            entries.append(single)
            return single["id"]
        _apply_schedule_members(entry, item)
        entry["timestamp"] = ctx.timestamp()
        return entry["id"]
    if method == "delete":
        if apply_to == "this" and date:
            _add_exception(entry, date, ctx)
            return entry["id"]
        delete_all = item.get("deleteAll", True)
        if _text(delete_all) in ("0", "false", "False"):
            entry["users"] = [u for u in entry.get("users", []) if u != ctx.user["id"]]
            entry["timestamp"] = ctx.timestamp()
            if entry["users"] or entry.get("groups"):
                return entry["id"]
        entries.remove(entry)
        return entry["id"]
    raise SimFault(11213, "method が不正です。(%s)" % method)


def _add_exception(entry, date, ctx):
    exceptions = entry.setdefault("exceptions", [])
    if date not in exceptions:
        exceptions.append(date)
    entry["timestamp"] = ctx.timestamp()


def _sync(ctx, params, kind, apply_item):
    """Applies every item of a sync call, or none of them when one is refused."""
    items = _items(params)
    entries = copy.deepcopy(ctx.state.entries(kind))
    next_id = ctx.state.data["next_id"]
    results = []
    try:
        for item in items:
            method = _text(item.get("method"))
            entry_id = apply_item(ctx, item, entries)
            results.append({"id": entry_id, "method": method,
                            "clientId": _text(item.get("clientId"))})
    except SimFault:
        ctx.state.data["next_id"] = next_id
        raise
    ctx.state.entries(kind)[:] = entries
    ctx.state.save()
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


def _owned_item(ctx, item, entries, written):
    """entry, modify and delete of a ToDo or an address; `written` maps member to field."""
    method = _text(item.get("method"))
    if method == "entry":
        entry = {"id": ctx.state.new_id(), "owner": ctx.user["id"], "timestamp": ctx.timestamp()}
        for member, field in written.items():
            entry[field] = _text(item.get(member))
        entries.append(entry)
        return entry["id"]
    entry_id = _text(item.get("id"))
    entry = next((e for e in entries
                  if e["id"] == entry_id and e.get("owner") == ctx.user["id"]), None)
    if entry is None:
        raise SimFault(11213, "データが見つかりません。(id=%s)" % entry_id)
    if method == "modify":
        for member, field in written.items():
            if member in item:
                entry[field] = _text(item[member])
        entry["timestamp"] = ctx.timestamp()
        return entry["id"]
    if method == "delete":
        entries.remove(entry)
        return entry["id"]
    raise SimFault(11213, "method が不正です。(%s)" % method)


def todo_sync(ctx, params):
    return _sync(ctx, params, "todo", lambda c, i, e: _owned_item(c, i, e, TODO_WRITE))


def address_sync(ctx, params):
    written = {m: m for m in ADDRESS_WRITE}
    return _sync(ctx, params, "address", lambda c, i, e: _owned_item(c, i, e, written))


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
    """An edit as another web user makes it; returns the entry's id."""
    entries = state.entries(kind)
    stamp = str(int(now))
    if op == "create":
        entry = {"id": state.new_id(), "timestamp": stamp}
        if kind == "schedule":
            entry.update({"type": "normal", "users": [user_id] if user_id else [], "groups": [],
                          "facilities": [], "exceptions": []})
        else:
            entry["owner"] = user_id or "1"
        entry.update(fields or {})
        entry["timestamp"] = stamp
        entries.append(entry)
        state.save()
        return entry["id"]
    entry = state.find(kind, entry_id)
    if entry is None:
        raise KeyError(entry_id)
    if op == "change":
        entry.update(fields or {})
        entry["timestamp"] = stamp
    elif op == "delete":
        entries.remove(entry)
    else:
        raise ValueError(op)
    state.save()
    return entry["id"]

