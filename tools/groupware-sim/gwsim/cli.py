"""Command line: serve, generate, dump, edit."""
import argparse
import json
import signal
import sys
import threading
import time

from gwsim import __version__, methods, sampledata
from gwsim.server import Simulator, make_server
from gwsim.state import State


def _serve(args):
    state = State(args.data, args.seed)
    options = {"clock_offset": args.clock_offset, "fixed_time": args.fixed_time,
               "skew_minutes": args.skew_minutes, "login_method": args.login_method,
               "product_version": args.product_version, "product_build": args.product_build,
               "basic_auth": args.basic_auth, "realm": args.realm,
               "partial_writes": args.partial_writes}
    server = make_server(Simulator(state, options), args.port, args.tls_cert, args.tls_key,
                         args.client_ca)
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file, "w") as f:
            f.write("%d\n" % port)
    scheme = "https" if args.tls_cert else "http"
    print("groupware-sim listening on %s://127.0.0.1:%d/" % (scheme, port), flush=True)

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve_forever(poll_interval=0.05)
    server.server_close()
    return 0


def _generate(args):
    today = args.today or time.strftime("%Y-%m-%d")
    data = sampledata.generate(args.seed_number, today, args.schedules, args.todos,
                               args.addresses, args.users)
    json.dump(data, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")
    return 0


def _dump(args):
    state = State(args.data)
    json.dump(state.snapshot(), sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")
    return 0


def _edit(args):
    state = State(args.data)
    request = json.loads(args.json) if args.json else {}
    try:
        entry_id = methods.admin_edit(state, args.kind, args.op, request.get("id"),
                                      request.get("fields"), request.get("user"), time.time())
    except (KeyError, ValueError) as e:
        print("groupware-sim: cannot edit: %s" % e, file=sys.stderr)
        return 1
    print(entry_id)
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="groupware-sim",
                                     description="Groupware XML-RPC simulator.")
    parser.add_argument("--version", action="version", version="groupware-sim " + __version__)
    commands = parser.add_subparsers(dest="command", required=True)

    serve = commands.add_parser("serve", help="run the server")
    serve.add_argument("--data", required=True, help="data folder")
    serve.add_argument("--seed", help="state file loaded when the data folder has none")
    serve.add_argument("--port", type=int, default=0)
    serve.add_argument("--port-file")
    serve.add_argument("--clock-offset", type=float, default=0.0)
    serve.add_argument("--fixed-time", type=float)
    serve.add_argument("--skew-minutes", type=float, default=10.0)
    serve.add_argument("--login-method", choices=("0", "1", "2"), default="2")
    serve.add_argument("--product-version", default="7110")
    serve.add_argument("--product-build", default="3")
    serve.add_argument("--basic-auth", metavar="USER:PASS")
    serve.add_argument("--realm", default="groupware")
    serve.add_argument("--tls-cert")
    serve.add_argument("--tls-key")
    serve.add_argument("--client-ca")
    serve.add_argument("--partial-writes", action="store_true",
                       help="a refused sync item keeps the items before it")
    serve.set_defaults(run=_serve)

    generate = commands.add_parser("generate", help="print a sample state")
    generate.add_argument("--seed-number", type=int, default=1)
    generate.add_argument("--today", help="YYYY-MM-DD; default today")
    generate.add_argument("--schedules", type=int, default=50)
    generate.add_argument("--todos", type=int, default=20)
    generate.add_argument("--addresses", type=int, default=20)
    generate.add_argument("--users", type=int, default=5)
    generate.set_defaults(run=_generate)

    dump = commands.add_parser("dump", help="print the state of a data folder")
    dump.add_argument("--data", required=True)
    dump.set_defaults(run=_dump)

    edit = commands.add_parser("edit", help="edit an entry of a stopped server's data folder")
    edit.add_argument("--data", required=True)
    edit.add_argument("kind", choices=("schedule", "todo", "address"))
    edit.add_argument("op", choices=("create", "change", "delete"))
    edit.add_argument("json", nargs="?", help='{"id": .., "fields": {..}, "user": ..}')
    edit.set_defaults(run=_edit)

    args = parser.parse_args(argv)
    if args.command == "serve" and bool(args.tls_cert) != bool(args.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    return args.run(args)
