"""The bridge's proofs and digests as an independent client computes them, for the C++ tests to compare with.

    bridge_reference.py proof LABEL SECRET REQUEST_ID CLIENT_ID INSTANCE_ID   -> padded base64 HMAC-SHA256
    bridge_reference.py sha256 TEXT                                           -> lower-case hex digest
"""
import base64
import hashlib
import hmac
import sys


def main(argv):
    if argv[0] == "proof":
        label, secret, request_id, client_id, instance_id = argv[1:6]
        message = "harnwick.email-bridge.v2/%s/%s/%s/%s" % (label, request_id, client_id, instance_id)
        digest = hmac.new(secret.encode("ascii"), message.encode("utf-8"), hashlib.sha256).digest()
        print(base64.b64encode(digest).decode("ascii"))
    elif argv[0] == "sha256":
        print(hashlib.sha256(argv[1].encode("ascii")).hexdigest())
    else:
        raise SystemExit("unknown request " + argv[0])


if __name__ == "__main__":
    main(sys.argv[1:])
