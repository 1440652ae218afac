#!/usr/bin/env python3
"""A minimal SMTP server for the smoke test of `raidmonctl mail-test`: accepts every message on
ADDRESS:PORT and appends it to OUTPUT; writes READY once it listens."""
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import asyncore  # noqa: E402
import smtpd  # noqa: E402


class Sink(smtpd.SMTPServer):
    def process_message(self, peer, mailfrom, rcpttos, data, **kwargs):
        with open(sys.argv[3], "ab") as out:
            out.write(b"MAIL FROM " + mailfrom.encode() + b"\n")
            for rcpt in rcpttos:
                out.write(b"RCPT TO " + rcpt.encode() + b"\n")
            out.write(data if isinstance(data, bytes) else data.encode())
            out.write(b"\n.\n")
        return None


Sink((sys.argv[1], int(sys.argv[2])), None, decode_data=False)
open(sys.argv[4], "w").close()
asyncore.loop()
