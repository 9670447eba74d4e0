"""Deterministic sample data: users, groups, facilities, schedules, ToDos and addresses."""
import datetime
import random

from gwsim.rules import RULES, occurs, weekday_number

EVENTS = ("会議", "来訪", "外出", "出張", "休み", "")
TITLES = ("定例会議", "営業部打ち合わせ", "顧客訪問（東京）", "企画レビュー", "研修", "面談",
          "システム更新作業", "予算検討会", "朝礼", "株主総会準備")
MEMOS = ("", "議題：売上報告\n資料は共有フォルダを参照", "持ち物：ノートＰＣ\n駐車場あり",
         "C:\\共有\\資料 を確認すること", "<重要> A&B 社の件")
LAST_NAMES = (("山田", "ヤマダ"), ("鈴木", "スズキ"), ("佐藤", "サトウ"), ("高橋", "タカハシ"),
              ("田中", "タナカ"), ("伊藤", "イトウ"), ("渡辺", "ワタナベ"), ("中村", "ナカムラ"))
FIRST_NAMES = (("太郎", "タロウ"), ("花子", "ハナコ"), ("一郎", "イチロウ"), ("優子", "ユウコ"),
               ("健", "ケン"), ("美咲", "ミサキ"))
HALF_WIDTH = {"ヤマダ": "ﾔﾏﾀﾞ", "スズキ": "ｽｽﾞｷ", "サトウ": "ｻﾄｳ", "タロウ": "ﾀﾛｳ",
              "ハナコ": "ﾊﾅｺ", "ケン": "ｹﾝ"}
TODO_NAMES = ("報告書作成", "見積書送付", "経費精算", "資料準備", "電話連絡", "契約書確認")


def generate(seed, today_text, schedules, todos, addresses, users=5):
    rng = random.Random(seed)
    today = datetime.date.fromisoformat(today_text)
    base = int(datetime.datetime(today.year, today.month, today.day, 0,
                                 tzinfo=datetime.timezone.utc).timestamp())
    next_id = 100

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    groups = [{"id": "1", "name": "営業部"}, {"id": "2", "name": "開発部"}]
    people = [{"id": "1", "name": "山田 太郎", "account": "yamada", "password": "secret",
               "group": "1"}]
    for n in range(2, users + 1):
        last, _ = LAST_NAMES[n % len(LAST_NAMES)]
        first, _ = FIRST_NAMES[n % len(FIRST_NAMES)]
        people.append({"id": str(n), "name": "%s %s" % (last, first), "account": "user%d" % n,
                       "password": "secret", "group": groups[n % 2]["id"]})
    facilities = [{"id": "1", "name": "第一会議室", "group": "本社"},
                  {"id": "2", "name": "第二会議室", "group": "本社"},
                  {"id": "3", "name": "プロジェクター", "group": "備品"}]

    entries = []
    for n in range(schedules):
        start = today + datetime.timedelta(days=rng.randint(-80, 80))
        hour = rng.randint(8, 18)
        entry = {"id": new_id(), "timestamp": str(base - rng.randint(0, 86400 * 30)),
                 "type": "normal", "setDate": start.isoformat(),
                 "setTime": "%02d:%02d:00" % (hour, rng.choice((0, 30))),
                 "endDate": start.isoformat(),
                 "endTime": "%02d:%02d:00" % (hour + 1, rng.choice((0, 30))),
                 "repeatType": "", "repeatDay": "", "limitDate": "", "exceptions": [],
                 "private": rng.choice(("0", "0", "0", "1")),
                 "users": ["1"] + rng.sample([p["id"] for p in people[1:]],
                                             k=min(len(people) - 1, rng.randint(0, 2))),
                 "groups": [], "facilities": rng.choice(([], [], ["1"], ["2"], ["3"])),
                 "event": rng.choice(EVENTS),
                 "detail": "%s 第%d回" % (rng.choice(TITLES), n + 1),
                 "memo": rng.choice(MEMOS), "companyName": "", "companyZip": "",
                 "companyAddress": "", "companyRoutePath": "", "companyRouteTime": "",
                 "companyRouteFare": "", "companyTel": "", "url": ""}
        kind = rng.random()
        if kind < 0.25:
            rule = RULES[n % len(RULES)]
            day = 0
            if rule == "month":
                day = rng.choice((0, start.day))
            elif rule not in ("day", "weekday"):
                day = weekday_number(start)
            # A series starts on one of its own dates.
            while not occurs(rule, day, start, start):
                start += datetime.timedelta(days=1)
            entry.update({"type": "regular", "repeatType": rule, "setDate": start.isoformat(),
                          "endDate": start.isoformat(),
                          "repeatDay": str(day) if rule not in ("day", "weekday") else ""})
            last = None
            if rng.random() < 0.6:
                last = start + datetime.timedelta(days=rng.randint(30, 200))
                entry["limitDate"] = last.isoformat()
            occurrences = [start + datetime.timedelta(days=d) for d in range(1, 120)
                           if occurs(rule, day, start + datetime.timedelta(days=d), start)]
            occurrences = [d for d in occurrences if last is None or d <= last]
            if occurrences and rng.random() < 0.5:
                entry["exceptions"] = [d.isoformat() for d in occurrences[1:3]]
        elif kind < 0.35:
            end = start + datetime.timedelta(days=rng.randint(1, 4))
            entry.update({"type": "banner", "setTime": "", "endTime": "",
                          "endDate": end.isoformat(), "private": "0", "facilities": []})
        elif kind < 0.42:
            entry.update({"setTime": "", "endTime": ""})  # a day without times
        entries.append(entry)

    todo_list = []
    for n in range(todos):
        due = today + datetime.timedelta(days=rng.randint(-20, 60))
        done = rng.random() < 0.3
        todo_list.append({
            "id": new_id(), "owner": "1", "timestamp": str(base - rng.randint(0, 86400 * 10)),
            "name": "%s（%d）" % (rng.choice(TODO_NAMES), n + 1),
            "category": rng.choice(("仕事", "私用", "")),
            "limitDate": due.isoformat() if rng.random() < 0.8 else "",
            "priority": str(rng.randint(0, 2)),
            "memo": rng.choice(("", "先方に確認\n金額を再計算", "至急")),
            "finish": "1" if done else "0",
            # Finished on or before today, never in the future.
            "endDate": min(due - datetime.timedelta(days=1), today).isoformat() if done else ""})

    address_list = []
    for n in range(addresses):
        last, last_yomi = LAST_NAMES[rng.randrange(len(LAST_NAMES))]
        first, first_yomi = FIRST_NAMES[rng.randrange(len(FIRST_NAMES))]
        if rng.random() < 0.3:
            last_yomi = HALF_WIDTH.get(last_yomi, last_yomi)
            first_yomi = HALF_WIDTH.get(first_yomi, first_yomi)
        address_list.append({
            "id": new_id(), "owner": "1", "timestamp": str(base - rng.randint(0, 86400 * 60)),
            "lastName": last, "firstName": first, "lastYomi": last_yomi,
            "firstYomi": first_yomi, "post": rng.choice(("", "部長", "課長", "主任")),
            "tel": "03-%04d-%04d" % (rng.randint(0, 9999), rng.randint(0, 9999)),
            "mail": "contact%d@example.com" % (n + 1),
            "memo": rng.choice(("", "紹介：山田\n訪問済み")), "group": ""})

    return {"next_id": next_id, "users": people, "groups": groups, "facilities": facilities,
            "schedules": entries, "todos": todo_list, "addresses": address_list}
