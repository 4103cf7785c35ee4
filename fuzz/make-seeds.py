#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/, taken from the tests' fixtures.

Run again after changing a fixture; the output is committed.
"""
import hashlib
import os

HERE = os.path.dirname(os.path.abspath(__file__))

INFO = (b'{"id":"u1","filename":"a.pdf","size":12,"size_formatted":"12 B",'
        b'"mime_type":"application/pdf","status":"pending"}')
SEEDS = {
    "fuzz_records": [
        b"\x00" + b'{"message":"ok","extra":[1],"upload":' + INFO
        + b',"uploaded_at":"2026-01-01T00:00:00Z","expires_at":null}',
        b"\x00" + b'{"message":"ok","upload":{"id":"u","filename":"f","size":9007199254740993,'
        b'"size_formatted":"","mime_type":"m","status":"s"}}',
        b"\x01" + b'{"message":"m","session":{"id":"s1","chunk_size":5242880,"total_chunks":5,"expires_at":"x"}}',
        b"\x01" + b'{"message":"m","session":{"id":"s1","chunk_size":1,"total_chunks":-3,"expires_at":"x"}}',
        b"\x02" + b'{"message":"The space is archived."}',
        b"\x02" + b'{"errors":{}}',
        b"\x03" + b'{"user":{"id":1099511627783,"name":"Ann","email":"ann@example.org"}}',
        b"\x04" + b'{"spaces":[{"id":"s1","name":"Space s1","type":"personal","role":null,'
        b'"can_upload":true,"colour":["#52B898"],"active":true}]}',
        b"\x05" + b'[{"id":1,"name":"A","email":"a@x.org"},{"id":"2"},7,{"id":3,"name":"C","email":"c@x.org"}]',
    ],
    "fuzz_app_url": [
        b"dropvaneapp://callback?token=t1",
        b"dropvaneapp://callback?error=Access%20denied%21",
        b"dropvaneapp://callback?token=t1&error=Nope",
        b"dropvaneapp://callback?token=abc%0D%0AX-Injected:%201",
        b"dropvaneapp://file?path=/docs/a%26b%3Dc%20%231.pdf",
        b"a=1&b&c=3",
        b"to%6Ben=x",
        b"error=Access%20denied%3A%20%C3%A9",
    ],
    "fuzz_url_intake": [
        b"dropvaneapp://file?path=%2Fsrv%2Fdocs%2Freport.pdf",
        b"dropvaneapp://file?path=/tmp/My%20File%20%231%20%26%20co%20100%25/%C3%84rger.pdf",
        b"dropvaneapp://file?x=1&path=/a.pdf&path=/b.pdf#frag",
        b"dropvaneapp://user:pw@file:80?path=/a.pdf",
        b"dropvaneapp://[::1]/?path=/a.pdf",
        b"dropvaneapp://callback?token=abc",
        b"dropvaneapp:file?path=/a.pdf",
        b"relative/b.pdf\n/abs/c.pdf\n\nfile:///d.pdf",
    ],
    "fuzz_user_defaults": [
        b'{"accounts": {"type": "data", "value": "W10="}, "currentAccount": {"type": "int", "value": 3}}',
        b'{"dock.edge": {"type": "string", "value": "left"}, "dock.pinned": {"type": "bool", "value": true}}',
        b'{"dock.tabPosition": {"type": "double", "value": 0.25}, "k": {"type": "double", "value": "nan"}}',
        b'{"k": {"type": "int", "value": 1.5}}',
        b'{"k": {"type": "data", "value": "*not base64*"}}',
        b'\x89PNG\r\n\x1a\n not json at all {{{',
    ],
    "fuzz_http_head": [
        b"POST /api/v1/uploads HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer t\r\n"
        b"Content-Type: multipart/form-data; boundary=B\r\nContent-Length: 42",
        b"POST /api/v1/uploads/chunked/abc/chunk HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue",
        b"GET /api/v1/user HTTP/1.0\r\nConnection: keep-alive",
        b"POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked",
        b"1a;ext=1",
    ],
    "fuzz_multipart": [
        b"multipart/form-data; boundary=B\n--B\r\nContent-Disposition: form-data; name=\"space_id\"\r\n\r\n"
        b"sp_42\r\n--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"K%22a%0D%0A.pdf\"\r\n"
        b"Content-Type: application/pdf\r\n\r\n%PDF-1.7\n\r\n--B--\r\n",
        b"Multipart/Form-Data;BOUNDARY=\"a b'c\"; charset=utf-8\n--a b'c\r\nContent-Disposition: form-data; "
        b"name=\"index\"\r\n\r\n0\r\n--a b'c--\r\n",
    ],
    "fuzz_path_encoding": [
        b"/users/a/Scan.pdf",
        "/t m/#&%+?=:@/\u00c4\u00d6\u00dc \u00df\n.pdf".encode(),
        b"/docs/%41%zz.pdf",
        "/docs/\U0001F4C4.pdf".encode(),
        b"\xff\x80",
    ],
}

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for seed in seeds:
        name = hashlib.sha1(seed).hexdigest()
        with open(os.path.join(folder, name), "wb") as out:
            out.write(seed)
