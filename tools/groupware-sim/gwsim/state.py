"""The simulator's data: one JSON document, kept in memory and written after every change."""
import json
import os
import tempfile
import threading

KINDS = {"schedule": "schedules", "todo": "todos", "address": "addresses"}

EMPTY_STATE = {"next_id": 100, "users": [], "groups": [], "facilities": [], "schedules": [],
               "todos": [], "addresses": []}


class State:
    def __init__(self, folder, seed_file=None):
        self.folder = folder
        self.path = os.path.join(folder, "state.json")
        self.lock = threading.RLock()
        os.makedirs(folder, exist_ok=True)
        if os.path.exists(self.path):
            self.data = _load(self.path)
        elif seed_file:
            self.data = _load(seed_file)
            self.save()
        else:
            self.data = json.loads(json.dumps(EMPTY_STATE))
            self.save()
        for key, value in EMPTY_STATE.items():
            self.data.setdefault(key, json.loads(json.dumps(value)))

    def replace(self, data):
        with self.lock:
            self.data = data
            for key, value in EMPTY_STATE.items():
                self.data.setdefault(key, json.loads(json.dumps(value)))
            self.save()

    def new_id(self):
        with self.lock:
            existing = {str(e.get("id")) for kind in KINDS.values() for e in self.data[kind]}
            while True:
                self.data["next_id"] = int(self.data.get("next_id", 100)) + 1
                if str(self.data["next_id"]) not in existing:
                    return str(self.data["next_id"])

    def entries(self, kind):
        return self.data[KINDS[kind]]

    def find(self, kind, entry_id):
        return next((e for e in self.entries(kind) if str(e.get("id")) == str(entry_id)), None)

    def save(self):
        """Written to a temporary file and renamed, so a crash never leaves half a state."""
        with self.lock:
            fd, temp = tempfile.mkstemp(prefix=".state.", dir=self.folder)
            try:
                with os.fdopen(fd, "w", encoding="utf-8") as f:
                    json.dump(self.data, f, ensure_ascii=False, indent=1)
                    f.flush()
                    os.fsync(f.fileno())
                os.replace(temp, self.path)
            except BaseException:
                if os.path.exists(temp):
                    os.unlink(temp)
                raise


def _load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)
