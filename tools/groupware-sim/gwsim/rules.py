"""The repeat rules of a "regular" entry: which dates a series falls on."""
import datetime

RULES = ("day", "weekday", "week", "twoweek", "1stweek", "2ndweek", "3rdweek", "4thweek",
         "lastweek", "month")
# Rules whose repeatDay is a weekday number, 0 Sunday to 6 Saturday.
WEEKDAY_RULES = ("week", "twoweek", "1stweek", "2ndweek", "3rdweek", "4thweek", "lastweek")
NTH_WEEK = ("1stweek", "2ndweek", "3rdweek", "4thweek")


def weekday_number(date):
    """0 Sunday .. 6 Saturday."""
    return (date.weekday() + 1) % 7


def occurs(rule, day, date, start):
    """True when a series of `rule` with repeatDay `day` (an int; weekday or day of month)
    that starts on `start` falls on `date`. The start and the end of the series are the
    caller's to check."""
    if rule == "day":
        return True
    if rule == "weekday":
        return 1 <= weekday_number(date) <= 5
    if rule == "month":
        if day == 0:
            return (date + datetime.timedelta(days=1)).day == 1
        return date.day == day
    if weekday_number(date) != day:
        return False
    if rule == "week":
        return True
    if rule == "twoweek":
        # Every other week, counted from the series' first day on that weekday.
        first = start + datetime.timedelta(days=(day - weekday_number(start)) % 7)
        return (date - first).days % 14 == 0
    if rule == "lastweek":
        return (date + datetime.timedelta(days=7)).month != date.month
    return (date.day - 1) // 7 == NTH_WEEK.index(rule)


def series_occurs(entry, date_text):
    """True when the stored "regular" entry has an occurrence on `date_text` by its rule, on
    or after its first day and not after its limitDate (exceptions not considered)."""
    try:
        date = datetime.date.fromisoformat(date_text)
        start = datetime.date.fromisoformat(entry.get("setDate", ""))
    except ValueError:
        return False
    if date < start:
        return False
    limit = entry.get("limitDate", "")
    if limit and date_text > limit:
        return False
    day = entry.get("repeatDay", "")
    return occurs(entry.get("repeatType", ""), int(day) if day.isdigit() else 0, date, start)
