#!/usr/bin/python3
"""An SMTP server for the mailer tests (python3-aiosmtpd), listening on 127.0.0.1.

Prints "PORT <number>" once it listens (on the port given, 0 = a free one) and serves until it
is killed. Each accepted message is written to OUT/<n>.eml (the data as received, dot-stuffing
undone) with OUT/<n>.json (envelope sender, recipients, whether TLS was in use, the login).
What the clients did goes line by line to OUT/events.txt: "CONNECT", "STARTTLS",
"AUTH <mechanism> tls=<0|1>", "MAIL", "RCPT <address> <code>".

Options:
  --out DIR             where messages and events go (required)
  --starttls CERT KEY   offer STARTTLS with this certificate chain and key
  --implicit CERT KEY   TLS from the start of the connection
  --client-ca FILE      require a client certificate issued by this CA
  --user NAME --password PW
                        offer AUTH and require it before MAIL; only these credentials pass
  --mechanisms LIST     offer only these comma-separated mechanisms (LOGIN, PLAIN, CRAM-MD5,
                        CRAM-SHA1); default: LOGIN, PLAIN and CRAM-MD5
  --auth-optional       offer AUTH without requiring it
  --refuse ADDRESS      refuse this recipient with 550 (repeatable)
  --stall greeting|data never send the greeting / never answer the end of the data
  --size-limit BYTES    the largest message taken (default 32 MiB, aiosmtpd's)
"""
import argparse
import asyncio
import hashlib
import hmac
import json
import os
import secrets
import ssl
import sys
import warnings
import logging

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--starttls", nargs=2)
    parser.add_argument("--implicit", nargs=2)
    parser.add_argument("--client-ca")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--mechanisms", default="LOGIN,PLAIN,CRAM-MD5")
    parser.add_argument("--auth-optional", action="store_true")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--stall", choices=["greeting", "data"])
    parser.add_argument("--size-limit", type=int, default=33554432)
    args = parser.parse_args()
    warnings.simplefilter("ignore")
    logging.disable(logging.CRITICAL)

    os.makedirs(args.out, exist_ok=True)
    events = open(os.path.join(args.out, "events.txt"), "a", buffering=1)
    counter = [0]

    def event(text):
        events.write(text + "\n")

    user = args.user.encode() if args.user else None
    password = args.password.encode() if args.password else None

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user
              and auth_data.password == password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    def cram(digest):
        async def method(server, args):
            challenge = f"<{secrets.token_hex(8)}@smtp-peer>".encode()
            response = await server.challenge_auth(challenge)
            if response is MISSING:
                return AuthResult(success=False, handled=False)
            login, _, answer = response.partition(b" ")
            expected = hmac.new(password or b"", challenge, digest).hexdigest().encode()
            ok = login == user and hmac.compare_digest(answer, expected)
            return AuthResult(success=ok, handled=False,
                              auth_data=LoginPassword(login, b"") if ok else None)
        return method

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address in args.refuse:
                event(f"RCPT {address} 550")
                return "550 5.1.1 Mailbox unavailable"
            event(f"RCPT {address} 250")
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            if args.stall == "data":
                await asyncio.sleep(3600)
            counter[0] += 1
            base = os.path.join(args.out, str(counter[0]))
            with open(base + ".eml", "wb") as f:
                f.write(envelope.original_content)
            login = getattr(session.auth_data, "login", None)
            info = {
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "tls": session.ssl is not None
                or server.transport.get_extra_info("ssl_object") is not None,
                "login": login.decode() if isinstance(login, bytes) else login,
            }
            with open(base + ".json.tmp", "w") as f:
                json.dump(info, f)
            os.rename(base + ".json.tmp", base + ".json")
            return "250 OK"

    handler = Handler()
    mechanisms = [m.strip().upper() for m in args.mechanisms.split(",") if m.strip()]
    if "CRAM-MD5" in mechanisms:
        handler.auth_CRAM__MD5 = cram(hashlib.md5)
    if "CRAM-SHA1" in mechanisms:
        handler.auth_CRAM__SHA1 = cram(hashlib.sha1)

    def context(pair):
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(pair[0], pair[1])
        if args.client_ca:
            ctx.verify_mode = ssl.CERT_REQUIRED
            ctx.load_verify_locations(args.client_ca)
        return ctx

    class Server(SMTP):
        def connection_made(self, transport):
            if self.transport is None:
                event("CONNECT")
            super().connection_made(transport)

        async def smtp_STARTTLS(self, arg):
            event("STARTTLS")
            return await super().smtp_STARTTLS(arg)

        async def smtp_AUTH(self, arg):
            tls = self._tls_protocol is not None or \
                self.transport.get_extra_info("ssl_object") is not None
            event(f"AUTH {arg.split()[0].upper() if arg else ''} tls={int(tls)}")
            return await super().smtp_AUTH(arg)

        async def smtp_MAIL(self, arg):
            event("MAIL")
            return await super().smtp_MAIL(arg)

    def factory():
        kwargs = {"data_size_limit": args.size_limit}
        if user:
            kwargs.update(authenticator=authenticator, auth_required=not args.auth_optional,
                          auth_require_tls=False)
        kwargs["auth_exclude_mechanism"] = [
            m for m in ("LOGIN", "PLAIN", "CRAM-MD5", "CRAM-SHA1") if m not in mechanisms]
        if args.starttls:
            kwargs["tls_context"] = context(args.starttls)
        return Server(handler, hostname="smtp-peer", **kwargs)

    class Silent(asyncio.Protocol):
        def connection_made(self, transport):
            event("CONNECT")
            self.transport = transport

    async def serve():
        loop = asyncio.get_running_loop()
        if args.stall == "greeting":
            server = await loop.create_server(Silent, "127.0.0.1", args.port)
        else:
            server = await loop.create_server(
                factory, "127.0.0.1", args.port,
                ssl=context(args.implicit) if args.implicit else None)
        print("PORT", server.sockets[0].getsockname()[1], flush=True)
        async with server:
            await server.serve_forever()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
