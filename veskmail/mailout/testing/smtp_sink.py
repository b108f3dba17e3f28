"""SMTP sink for tests: three loopback aiosmtpd servers (TLS from the first
byte, STARTTLS required, plain without TLS) that accept one user's password
or access token, refuse recipients named reject@..., and write every message
and every sign-in attempt into the folder given on the command line.

Usage: smtp_sink.py <folder> <cert> <key> <user> <password> <token>
Prints "ports <implicit> <starttls> <plain>" once all three listen, then
runs until killed."""

import base64
import json
import os
import socket
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

folder, cert, key, user, password, token = sys.argv[1:7]
os.makedirs(os.path.join(folder, "outbox"), exist_ok=True)


def log_auth(server_name, mechanism, who):
    with open(os.path.join(folder, "auth.log"), "a") as log:
        log.write(f"{server_name} {mechanism} {who}\n")


class Handler:
    def __init__(self, name):
        self.name = name

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("reject@"):
            return "550 5.1.1 no such mailbox here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        record = {
            "server": self.name,
            "from": envelope.mail_from,
            "mailOptions": envelope.mail_options,
            "to": envelope.rcpt_tos,
            "data": base64.b64encode(envelope.original_content).decode(),
        }
        name = f"{time.time_ns()}.json"
        with open(os.path.join(folder, "outbox", name + ".part"), "w") as out:
            json.dump(record, out)
        os.rename(os.path.join(folder, "outbox", name + ".part"), os.path.join(folder, "outbox", name))
        return "250 OK queued"

    async def auth_XOAUTH2(self, server, args):
        raw = base64.b64decode(args[1]) if len(args) > 1 else b""
        fields = dict(part.split(b"=", 1) for part in raw.split(b"\x01") if b"=" in part)
        who = fields.get(b"user", b"").decode(errors="replace")
        log_auth(self.name, "XOAUTH2", who)
        if who == user and fields.get(b"auth", b"") == b"Bearer " + token.encode():
            return AuthResult(success=True, auth_data=who)
        await server.challenge_auth(base64.b64encode(b'{"status":"401"}').decode(), encode_to_b64=False)
        return AuthResult(success=False, handled=False)


def authenticator_for(name):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword):
            who = auth_data.login.decode(errors="replace")
            log_auth(name, mechanism, who)
            ok = who == user and auth_data.password.decode(errors="replace") == password
            return AuthResult(success=ok, handled=False)
        return AuthResult(success=False, handled=False)
    return authenticate


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)

ports = [free_port() for _ in range(3)]
common = dict(hostname="127.0.0.1", auth_require_tls=False)
controllers = [
    Controller(Handler("implicit"), port=ports[0], ssl_context=context,
               authenticator=authenticator_for("implicit"), **common),
    Controller(Handler("starttls"), port=ports[1], tls_context=context, require_starttls=True,
               authenticator=authenticator_for("starttls"), **common),
    Controller(Handler("plain"), port=ports[2], authenticator=authenticator_for("plain"), **common),
]
for controller in controllers:
    controller.start()
print("ports", *ports, flush=True)
while True:
    time.sleep(3600)
