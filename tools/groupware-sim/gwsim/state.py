"""The simulator's data: a state file, a journal of the changes since, and an index in memory.

Every committed call appends one line to the journal and syncs it before the answer leaves,
so a crash loses nothing that was answered; the state file is rewritten only when the journal
has grown to about its size (and at start-up), so a call costs the same at any size.
"""
import json
import os
import tempfile
import threading

KINDS = {"schedule": "schedules", "todo": "todos", "address": "addresses"}

EMPTY_STATE = {"next_id": 100, "users": [], "groups": [], "facilities": [], "schedules": [],
               "todos": [], "addresses": []}

# The journal is folded into the state file once it is larger than this and the state file.
COMPACT_MIN_BYTES = 4 * 1024 * 1024


def _fresh(value):
    return json.loads(json.dumps(value))


class State:
    def __init__(self, folder, seed_file=None):
        self.folder = folder
        self.path = os.path.join(folder, "state.json")
        self.journal_path = os.path.join(folder, "state.journal")
        self.lock = threading.RLock()
        os.makedirs(folder, exist_ok=True)
        if os.path.exists(self.path):
            data = _load(self.path)
        elif seed_file:
            data = _load(seed_file)
        else:
            data = _fresh(EMPTY_STATE)
        self._take(data)
        replayed = self._replay()
        if replayed or not os.path.exists(self.path):
            self.save()

    # --- reading ------------------------------------------------------------------------------

    def entries(self, kind):
        """The kind's entries in the order they were added."""
        return self.tables[kind].values()

    def find(self, kind, entry_id):
        return self.tables[kind].get(str(entry_id))

    def snapshot(self):
        """The whole state as the state file holds it."""
        with self.lock:
            data = dict(self.data)
            for kind, key in KINDS.items():
                data[key] = list(self.tables[kind].values())
            return data

    # --- writing ------------------------------------------------------------------------------

    def replace(self, data):
        with self.lock:
            self._take(data)
            self.save()

    def transaction(self):
        return Transaction(self)

    def commit(self, tx):
        """Writes a transaction's changes: journal first, then memory."""
        if not tx.changes and tx.next_id == self.data["next_id"]:
            return
        with self.lock:
            record = {"next_id": tx.next_id,
                      "changes": [[kind, entry_id, entry]
                                  for (kind, entry_id), entry in tx.changes.items()]}
            line = json.dumps(record, ensure_ascii=False) + "\n"
            with open(self.journal_path, "a", encoding="utf-8") as f:
                f.write(line)
                f.flush()
                os.fsync(f.fileno())
            self.journal_bytes += len(line.encode("utf-8"))
            self._apply(record)
            if self.journal_bytes > max(COMPACT_MIN_BYTES, self.state_bytes):
                self.save()

    def save(self):
        """The whole state to the state file (written aside and renamed, so a crash never
        leaves half a state), then an empty journal."""
        with self.lock:
            fd, temp = tempfile.mkstemp(prefix=".state.", dir=self.folder)
            try:
                with os.fdopen(fd, "w", encoding="utf-8") as f:
                    json.dump(self.snapshot(), f, ensure_ascii=False, indent=1)
                    f.flush()
                    os.fsync(f.fileno())
                    self.state_bytes = f.tell()
                os.replace(temp, self.path)
            except BaseException:
                if os.path.exists(temp):
                    os.unlink(temp)
                raise
            # Replaying a journal over the state it produced changes nothing, so a crash
            # between the rename and this truncation is harmless.
            with open(self.journal_path, "w", encoding="utf-8"):
                pass
            self.journal_bytes = 0

    # --- inside -------------------------------------------------------------------------------

    def _take(self, data):
        data = dict(data)
        for key, value in EMPTY_STATE.items():
            data.setdefault(key, _fresh(value))
        self.tables = {kind: {str(e.get("id")): e for e in data.pop(key)}
                       for kind, key in KINDS.items()}
        self.ids = {entry_id for table in self.tables.values() for entry_id in table}
        data["next_id"] = int(data.get("next_id", 100))
        self.data = data
        self.state_bytes = 0
        self.journal_bytes = 0

    def _replay(self):
        if not os.path.exists(self.journal_path):
            return 0
        count = 0
        with open(self.journal_path, encoding="utf-8") as f:
            for line in f:
                try:
                    record = json.loads(line)
                except ValueError:
                    break  # a line cut short by a crash was never answered
                self._apply(record)
                count += 1
        return count

    def _apply(self, record):
        self.data["next_id"] = int(record["next_id"])
        for kind, entry_id, entry in record["changes"]:
            table = self.tables[kind]
            if entry is None:
                table.pop(entry_id, None)
                self.ids.discard(entry_id)
            else:
                table[entry_id] = entry
                self.ids.add(entry_id)


class Transaction:
    """The changes of one call, or of one item on top of its call (`parent`). Entries are
    copied when first changed, so the state stays as it was until the commit."""

    def __init__(self, state, parent=None):
        self.state = state
        self.parent = parent
        self.changes = {}  # (kind, id) -> entry, or None for a deletion
        self.added = set()
        self.next_id = parent.next_id if parent else state.data["next_id"]

    def find(self, kind, entry_id):
        key = (kind, str(entry_id))
        if key in self.changes:
            return self.changes[key]
        if self.parent:
            return self.parent.find(kind, entry_id)
        return self.state.find(kind, entry_id)

    def edit(self, kind, entry_id):
        """The entry as this transaction may change it."""
        key = (kind, str(entry_id))
        if key not in self.changes:
            entry = self.find(kind, entry_id)
            self.changes[key] = _fresh(entry) if entry is not None else None
        return self.changes[key]

    def add(self, kind, entry):
        self.changes[(kind, str(entry["id"]))] = entry
        self.added.add(str(entry["id"]))

    def delete(self, kind, entry_id):
        self.changes[(kind, str(entry_id))] = None

    def _taken(self, entry_id):
        return entry_id in self.added or entry_id in self.state.ids or (
            self.parent is not None and self.parent._taken(entry_id))

    def new_id(self):
        while True:
            self.next_id += 1
            if not self._taken(str(self.next_id)):
                return str(self.next_id)

    def child(self):
        return Transaction(self.state, self)

    def merge(self, child):
        self.changes.update(child.changes)
        self.added |= child.added
        self.next_id = child.next_id


def _load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)
