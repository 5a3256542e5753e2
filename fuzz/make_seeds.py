#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are kept in the repository; run this again after changing how a
target reads its input (fuzz_sequence.cpp's op numbers above all).
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, seeds):
    d = os.path.join(HERE, "corpus", target)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    for i, data in enumerate(seeds):
        if isinstance(data, str):
            data = data.encode("utf-8", "surrogateescape")
        with open(os.path.join(d, "seed-%02d" % i), "wb") as f:
            f.write(data)


NODE = '{"Type":"NativeHandler","DefaultValue":"%s"}'

SCAN = [
    '{"Page":{"Items":[%s,%s]}}' % (NODE % "NewServer", NODE % "Custom"),
    '[%s,{"type":"nativehandler","DefaultValue":"no"},{"TYPE":"NativeHandlerX","defaultvalue":7}]'
    % (NODE % "A"),
    '{"Type":"NativeHandler","DefaultValue":{"Type":"NativeHandler","DefaultValue":"Inner"}}',
    '\ufeff{/* c */ "a":[%s,], // x\n "b":NaN,}' % (NODE % "x"),
    '{"Type":"NativeHandler","DefaultValue":"a\\u0000b","defaultValue":true,"X":[null,""]}',
    '[' * 515 + NODE % "Deep" + ']' * 515,
    '{"Type":"NativeHandler","Type":"Other","DefaultValue":"Shadowed"}',
    '"just a string"',
    '{"Type":"NativeHandler","DefaultValue":"\xff\xfe"}',
]

JSON = [
    '{"Key":"k","DisplayName":"d","Port":8080,"Nested":{"a":[1,2.50,true,null]}}',
    '{"a":1.50,"b":true,"c":null,"d":"x","a":"dup"}',
    '\ufeff{ /* comment */ "x": [1, 2,], // line\n "y": Infinity, "z": -NaN, }',
    '{"title":"T","Title":"t","":"empty","a.b":{"c":"dotted"}}',
    '{"nul":"a\\u0000b","esc":"\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00"}',
    '{"bad":"\xff\xfe","\xc0\xaf":1}',
    '[1,2,3]',
    '{"deep":' + '[' * 600 + ']' * 600 + '}',
    '{"big":12345678901234567890123456789,"e":1e400,"neg":-0}',
]

# fuzz_validation: a mode byte (handler, ID, uuid callback, callback
# behaviour in the top three bits), a context byte, then the answer.
VALIDATION = [
    b"\x08\x05" + b'{"IsOK":true,"RuntimeSettings":{"Port":"1","Extra":2.5,"ID":"svc"}}',
    b"\x2b\x15" + b'{"isok":"TRUE","runtimesettings":null}',
    b"\x03\x01" + b'{"IsOK":false,"Message":{"Key":"K","DisplayName":"Refused"}}',
    b"\x01\x00" + b'{"IsOK":0,"Message":{"key":"OnlyKey"}}',
    b"\x48\x00" + b"",
    b"\x88\x00" + b'{"IsOK":1,"RuntimeSettings":"not an object"}',
    b"\xa8\x00" + b'{"IsOK":-7,"RuntimeSettings":{"a":[1]}}',
    b"\xc8\x00" + b'{"IsOK":true} ',
    b"\xe8\x40" + b'{"IsOK":1.0}',
    b"\x18\x00" + b'{"IsOK":true,"RuntimeSettings":{"k\\u0000":"x"}}',
    b"\x08\x00" + b'{"IsOK":true,}',
    b"\x28\x00" + b'[{"IsOK":true}]',
    # Invalid UTF-8 in every string the handler uses, and where it does not.
    b"\x08\x00" + b'{"IsOK":true,"RuntimeSettings":{"Host":"caf\xe9"}}',
    b"\x08\x00" + b'{"IsOK":true,"RuntimeSettings":{"\xff\xfe":"v"}}',
    b"\x01\x00" + b'{"IsOK":false,"Message":{"Key":"\xc3","DisplayName":"ok"}}',
    b"\x01\x00" + b'{"IsOK":false,"Message":{"Key":"K","DisplayName":"\xed\xa0\x80"}}',
    b"\x01\x00" + b'{"isok":0,"message":{"key":"\xc0\xaf"}}',
    b"\x08\x00" + b'{"IsOK":true,"Message":{"Key":"\xff"},"Other":"\xfe"}',
    b"\x01\x00" + b'{"IsOK":false,"RuntimeSettings":{"\xff":1},"Message":{"Key":"K"}}',
]


# fuzz_sequence: host calls by number, then their arguments.
def text(data, tag=0xD0):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    n = len(data)
    head = bytes([n]) if n < 0xFF else bytes([0xFF, n & 0xFF, n >> 8])
    return bytes([tag]) + head + data


def value(data):  # a text_arg: a non-zero tag, then the text
    return text(data, 1)


NULL = bytes([0xC0])
NAMES = ["H0", "H1", "StringReplacement_Version", "StringReplacement_TotalUsers",
         "ResetAppSettings", "SaveNewServer", "CancelNewServer", "NewServer", "EnterEditMode",
         "ValidateDebridServiceSettings", "ValidateMediaServerSettings", "Missing"]
KEYS = ["ID", "RuntimeType", "URL", "UserID", "ProfileID", "Key", "k", ""]
CONTEXT = ["AppVersion", "Platform", "TotalUsers", "NewServerTemplate", "UserID", "ProfileID", "x"]
INTENTS = ["ok", "dismiss", "go_back", "reload", "close", "Reload"]


def name(n): return bytes([NAMES.index(n)])
def key(k): return bytes([KEYS.index(k)])
def ctx(k): return bytes([CONTEXT.index(k)])
def intent(i): return bytes([INTENTS.index(i)])


INIT, SHUTDOWN, REGISTER, UNREGISTER, CONTEXT_SET, BEGIN, ARG, ARG_JSON, ARG_ITEM, INVOKE, \
    SCAN_T, RESET, REFS, CALLBACKS, BEHAVIOUR, ANSWER, ITEM_GET, INTENT, OUTSIDE, GETTERS, \
    WARNINGS_CLEAR, REMOVED = [bytes([i]) for i in range(22)]
# a test handler's calls
H_SET, H_IN_GET, H_LOG, H_INDICATOR, H_MINT, H_COMMIT, H_ITEM_GET, H_ITEM_SET, H_RESULT, \
    H_MESSAGE, H_JSON, H_REFUSED, H_SCAN, H_CONTEXT = [bytes([i]) for i in range(1, 15)]
H_SUMMARY = bytes([15])
H_FAIL = bytes([16])
H_DEFER = bytes([35])  # 35 % 18 == 17 (17 itself ends the handler)
# host calls on a deferred run (each then picks a token: 0, the pending run's)
CANCEL, PENDING, RESUME, ANSWER_LATE = [bytes([i]) for i in range(22, 26)]
LATER = 0x08  # ANSWER's flag: the validation callback defers its answer


def ret(i=0): return bytes([0, i])


ITEM = '{"Key":"k","Title":"t","Port":8080}'
SEQUENCE = [
    # A host handler that uses every service and setter, then the getters.
    REGISTER + name("H0") + CALLBACKS + b"\x1f" + BEHAVIOUR + b"\x01" + text("Tr")[1:] +
    text("uuid-1")[1:] + BEGIN + name("H0") + ARG + key("k") + value("v") + ARG_ITEM +
    value(ITEM) + ARG_JSON + value('{"a":"1","b":2}') + INVOKE +
    H_SET + key("URL") + value("http://x") + H_LOG + key("Key") + value("Line") +
    H_INDICATOR + b"\x01" + H_ITEM_SET + key("Key") + value("new") + H_ITEM_GET + key("Key") +
    H_MESSAGE + key("Key") + value("Shown") + H_RESULT + b"\x03" + H_RESULT + b"\x02" +
    intent("dismiss") + H_JSON + b"\x00" + value('{"Page":1}') + H_JSON + b"\x02" +
    value('{"s":[1]}') + H_MINT + H_COMMIT + key("RuntimeType") + value("u") + H_SUMMARY +
    ret(0) + GETTERS + INVOKE + ret(3) + GETTERS + INTENT + intent("close"),
    # The built-ins with their context.
    CONTEXT_SET + ctx("AppVersion") + value("1.2") + CONTEXT_SET + ctx("TotalUsers") +
    value("5") + CONTEXT_SET + ctx("NewServerTemplate") + value('{"P":[1]}') +
    BEGIN + name("StringReplacement_Version") + ARG_ITEM + value(ITEM) + INVOKE + GETTERS +
    BEGIN + name("StringReplacement_TotalUsers") + ARG_ITEM + value(ITEM) + INVOKE +
    BEGIN + name("NewServer") + INVOKE + BEGIN + name("ResetAppSettings") + ARG + key("k") +
    value("1") + INVOKE + GETTERS + BEGIN + name("SaveNewServer") + ARG + key("ID") +
    value("i") + ARG + key("RuntimeType") + value("r") + INVOKE + BEGIN +
    name("SaveNewServer") + INVOKE + BEGIN + name("EnterEditMode") + INVOKE +
    BEGIN + name("CancelNewServer") + INVOKE + GETTERS,
    # Validation through the callback, with a retry.
    CALLBACKS + b"\x1f" + CONTEXT_SET + ctx("UserID") + value("u") + ANSWER + b"\x05" +
    text('{"IsOK":true,"RuntimeSettings":{"Port":"1"}}')[1:] +
    BEGIN + name("ValidateDebridServiceSettings") + INVOKE + GETTERS + ANSWER + b"\x00" +
    text('{"IsOK":false,"Message":{"Key":"K"}}')[1:] + BEGIN +
    name("ValidateMediaServerSettings") + ARG + key("ID") + value("x") + INVOKE + GETTERS,
    # Templates, lists and registrations.
    SCAN_T + value('{"a":[%s,%s]}' % (NODE % "H1", NODE % "Missing")) + INIT + SCAN_T +
    value('[%s]' % (NODE % "NewServer")) + REFS + name("H1") + REGISTER + name("H1") +
    UNREGISTER + name("NewServer") + RESET + SCAN_T + value('"x"'),
    # A handler tries everything a running handler may not do.
    REGISTER + name("H1") + BEGIN + name("H1") + INVOKE +
    b"".join(H_REFUSED + bytes([i]) for i in range(12)) + H_SCAN + value(NODE % "In") +
    H_CONTEXT + ctx("x") + ret(7) + OUTSIDE + b"\x00" + OUTSIDE + b"\x07" + SHUTDOWN,
]

# Texts the library handed out, passed back in: as a name or key (arg) and as
# a value (text_arg), each chosen by a getter number and an index byte.
G_OUT_VALUE, G_OUT_KEY, G_IN_GET, G_WARNING, G_LOG_KEY, G_LOG_TEXT, G_MESSAGE, G_REQUIRED, \
    G_MISSING, G_NAME, G_CONTEXT_GET, G_ITEM_GET, G_ITEM_JSON, G_OUT_JSON, G_SUMMARY, \
    G_NEW_PAGE, G_RESULT_ITEM, G_SETTING, G_KNOWN, G_KIND, G_STRERROR, G_LAST_ERROR, G_ALERT, \
    G_REMOVED, G_RUN_ERROR = range(25)


def owned(getter, index=0): return bytes([0xC8, getter, index])
def owned_value(getter, index=0): return bytes([15, getter, index])


CALL_BACK = 0x04  # BEHAVIOUR bit: the callbacks make calls of their own

SEQUENCE += [
    # Names, keys and values taken from the library's own texts.
    INIT + SCAN_T + value('{"a":[%s,%s]}' % (NODE % "H1", NODE % "Missing")) +
    REGISTER + owned(G_REQUIRED, 0) + REFS + owned(G_REQUIRED, 1) + UNREGISTER +
    name("Missing") +
    UNREGISTER + owned(G_LAST_ERROR) + REGISTER + owned(G_LAST_ERROR) +
    BEGIN + owned(G_REQUIRED, 0) + ARG + key("k") + value("v") + ARG + key("k") + value("w") +
    ARG + owned(G_OUT_KEY, 0) + owned_value(G_OUT_VALUE, 0) + ARG + owned(G_WARNING, 0) +
    owned_value(G_WARNING, 0) + ARG_ITEM + value(ITEM) + ARG_ITEM + owned_value(G_ITEM_JSON) +
    ARG_JSON + owned_value(G_OUT_JSON) + ITEM_GET + owned(G_ITEM_GET, 5) +
    CONTEXT_SET + ctx("x") + value("1") + CONTEXT_SET + ctx("x") +
    owned_value(G_CONTEXT_GET, 6) + INVOKE + ret(0) + BEGIN + owned(G_WARNING, 0) + INVOKE +
    BEGIN + owned(G_LAST_ERROR) + INVOKE + BEGIN + owned(G_NAME, 0) + INVOKE + GETTERS +
    BEGIN + owned(G_SUMMARY) + INVOKE + GETTERS,
    # A handler whose callbacks call back into the services that call them.
    CALLBACKS + b"\x1f" + BEHAVIOUR + bytes([0x01 | CALL_BACK]) + text("Tr")[1:] +
    text("uuid-1")[1:] + REGISTER + name("H0") + BEGIN + name("H0") + ARG_ITEM + value(ITEM) +
    ARG + key("k") + value("v") + INVOKE +
    # a log line: translate logs a line of its own, sets the message and mints
    # an ID, for which the uuid callback mints again
    H_LOG + key("Key") + value("Line") + b"\x01" + key("k") + value("inner") + b"\x01" +
    key("Key") + value("M") + b"\x01" + H_MINT + b"\x01\x01\x00" +
    # the indicator callback shows the indicator again
    H_INDICATOR + b"\x01" + b"\x01\x00" +
    # settings, the item and the message from the library's own texts
    H_SET + owned(G_IN_GET, 6) + owned_value(G_IN_GET, 6) +
    H_ITEM_SET + owned(G_ITEM_GET, 5) + owned_value(G_IN_GET, 6) +
    # the translate callback changes the setting the key and display text are
    H_MESSAGE + owned(G_IN_GET, 6) + owned_value(G_IN_GET, 6) + b"\x00\x00\x01" + H_SET +
    key("k") + value("changed") + H_LOG + owned(G_IN_GET, 6) + owned_value(G_IN_GET, 6) +
    b"\x00\x00\x01" + H_SET + key("k") + value("again") +
    H_COMMIT + owned(G_IN_GET, 6) + owned_value(G_OUT_VALUE, 1) + ret(0) +
    # the second run reads its own log while it runs
    INVOKE + H_LOG + key("Key") + value("x") + b"\x01" + key("k") + value("i") + b"\x00\x00" +
    H_LOG + owned(G_LOG_TEXT, 0) + owned_value(G_LOG_KEY, 1) + b"\x00\x00\x00" +
    H_SET + key("ID") + value("") + H_COMMIT + key("RuntimeType") + value("u") + b"\x00\x00" +
    ret(0) + GETTERS,
    # Validation with callbacks that call back.
    CALLBACKS + b"\x1f" + BEHAVIOUR + bytes([CALL_BACK]) + text("")[1:] + text("u")[1:] +
    CONTEXT_SET + ctx("UserID") + value("u") + ANSWER + b"\x00" +
    text('{"IsOK":false,"Message":{"Key":"K","DisplayName":"No"}}')[1:] +
    BEGIN + name("ValidateDebridServiceSettings") + ARG + key("URL") + value("x") + INVOKE +
    b"\x01\x02" + H_SET + key("k") + value("x") + H_LOG + key("Key") + value("L") + b"\x01" +
    key("k") + value("i") + b"\x00\x00" + b"\x00\x00" + b"\x01" + H_LOG + owned(G_LOG_TEXT, 0) +
    value("a") + b"\x00\x00\x00" + GETTERS,
    # A handler fails its run with its own message, then with texts of the
    # library; the warnings are cleared on their own; the removed keys of a
    # reset, and a failed run's texts, are passed back in.
    REGISTER + name("H0") + SCAN_T + value('"x"') + BEGIN + name("H0") + ARG + key("k") +
    value("v") + ARG + key("k") + value("w") + WARNINGS_CLEAR + INVOKE + H_FAIL +
    value("no server answered") + H_LOG + key("Key") + value("after") + ret(0) + GETTERS +
    INVOKE + H_FAIL + bytes([0]) + ret(0) + INVOKE + H_FAIL +
    owned_value(G_LAST_ERROR) + ret(2) + BEGIN + owned(G_RUN_ERROR) + INVOKE +
    BEGIN + name("ResetAppSettings") + ARG + key("ID") + value("1") + ARG + key("URL") +
    value("u") + ARG + key("k") + value("3") + INVOKE + REMOVED + b"\x02\x00" + ARG +
    owned(G_REMOVED, 1) + owned_value(G_REMOVED, 0) + REMOVED + b"\x01\x00" + GETTERS +
    BEGIN + name("SaveNewServer") + CALLBACKS + b"\x1f" + BEGIN + name("SaveNewServer") + INVOKE +
    ARG + owned(G_ALERT, 0) + owned_value(G_RUN_ERROR) + GETTERS,
    # A handler defers; the pending run refuses the invocation's calls and is
    # resumed by a continuation that defers again, then ends; one more is
    # cancelled, and one is left pending for the final shutdown.
    REGISTER + name("H0") + CALLBACKS + b"\x1f" + BEGIN + name("H0") + ARG + key("k") +
    value("v") + INVOKE + H_SET + key("URL") + value("u") + H_INDICATOR + b"\x01" + H_DEFER +
    ret(10) + GETTERS + ARG + key("k") + value("w") + INVOKE + OUTSIDE + b"\x00" + PENDING +
    b"\x00" + RESUME + b"\x00\x01" + H_DEFER + ret(10) + RESUME + b"\x02\x01" + RESUME +
    b"\x00\x01" + H_SET + key("k") + value("x") + ret(0) + GETTERS + INVOKE + H_DEFER +
    ret(10) + CANCEL + b"\x03" + CANCEL + b"\x00" + GETTERS + BEGIN + name("H0") + INVOKE +
    H_DEFER + ret(10),
    # A validation answered later, one cancelled, one answered after a shutdown.
    CALLBACKS + b"\x1f" + ANSWER + bytes([LATER]) + text("")[1:] + BEGIN +
    name("ValidateDebridServiceSettings") + ARG + key("ID") + value("x") + INVOKE + GETTERS +
    RESUME + b"\x00\x01" + ANSWER_LATE + b"\x00" +
    value('{"IsOK":true,"RuntimeSettings":{"Port":"1"}}') + GETTERS + BEGIN +
    name("ValidateMediaServerSettings") + INVOKE + ANSWER_LATE + b"\x03" + value("{}") +
    CANCEL + b"\x00" + ANSWER_LATE + b"\x02" + value('{"IsOK":false}') + BEGIN +
    name("ValidateMediaServerSettings") + INVOKE + SHUTDOWN + ANSWER_LATE + b"\x02" +
    value('{"IsOK":true}'),
]


if __name__ == "__main__":
    write("scan", SCAN)
    write("json", JSON)
    write("validation", VALIDATION)
    write("sequence", SEQUENCE)
