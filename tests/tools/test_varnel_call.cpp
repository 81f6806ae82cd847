// varnel-call: argument rules, output and exit codes.
#include "scripted_http_peer.h"
#include "varnel_call.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace quillora::tools;
using namespace quillora::testpeers;

namespace {

struct ToolRun {
    int code;
    std::string out, err;
};

std::string slurp(std::FILE *f)
{
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

ToolRun run(std::vector<std::string> args)
{
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    ToolRun r;
    r.code = runVarnelCall(args, out, err);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

} // namespace

TEST(VarnelCall, BadArgumentsExitTwoWithOneLine)
{
    ScriptedHttpPeer peer({PeerScript().readRequest()});
    const std::string ep = peer.url("/Varnel/Web/Services/VarnelServices.asmx");
    const std::vector<std::vector<std::string>> cases = {
        {"--endpoint", ep, "NoSuchOperation"},
        {"--endpoint", ep, "GetUserByUserID", "userId=3"},
        {"--endpoint", ep, "GetUserByUserID"},
        {"--endpoint", ep, "GetUserByUserID", "userID=3x"},
        {"--endpoint", ep, "GetUserByUserID", "userID=99999999999"},
        {"--endpoint", ep, "GetUserByUserID", "userID=1", "userID=2"},
        {"--endpoint", ep, "--repeat", "0", "Authenticate", "userID=1"},
        {"--endpoint"},
        {"--bogus", "Authenticate"},
        {},
    };
    for (const auto &c : cases) {
        const ToolRun r = run(c);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(peer.connectionCount(), 0); // nothing was sent
}

TEST(VarnelCall, PrintsResultsAndFailures)
{
    const QByteArray env = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><R>"
                           "<GetSearchForumPostsByTitleResult>&lt;x/&gt;</GetSearchForumPostsByTitleResult>"
                           "<totalCount>2</totalCount></R></s:Body></s:Envelope>";
    const QByteArray fault = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
                             "<faultcode>s:Client</faultcode><faultstring>nope</faultstring></s:Fault></s:Body>"
                             "</s:Envelope>";
    ScriptedHttpPeer peer({PeerScript().readRequest().send(httpResponse(200, {}, env)),
                           PeerScript().readRequest().send(httpResponse(500, {}, fault))});
    const std::string ep = peer.url("/svc");
    const ToolRun ok = run({"--endpoint", ep, "--account", "me:se:cret", "GetSearchForumPostsByTitle", "forumID=3",
                            "pageSize=15", "currentPageIndex=1", "keyword="});
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.out, "GetSearchForumPostsByTitleResult: <x/>\ntotalCount: 2\n");
    const QByteArray sent = peer.allRequests().at(0);
    EXPECT_TRUE(sent.contains("<Username>me</Username><Password>se:cret</Password>"));
    EXPECT_TRUE(sent.contains("<keyword></keyword>")); // name= sends an empty string
    EXPECT_TRUE(sent.contains("POST /svc HTTP/1.1"));

    const ToolRun bad = run({"--endpoint", ep, "GetUserByUserName"}); // strings left out go as nil
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, "status: 7\nfaultcode: s:Client\nfaultstring: nope\n");
    EXPECT_TRUE(peer.allRequests().at(1).contains("<userName xsi:nil=\"1\"/><password xsi:nil=\"1\"/>"));
}

TEST(VarnelCall, HelpAndVersionAnswerWithoutCalling)
{
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "varnel-call 3.5.0.1\n");
    // Help wins over an operation that is not there, and nothing is sent.
    const ToolRun help = run({"--endpoint", "http://127.0.0.1:9/x", "--help", "NoSuchOperation"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: varnel-call ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--list"), std::string::npos);
    EXPECT_TRUE(help.err.empty()) << help.err;
}

TEST(VarnelCall, ListNamesEveryOperation)
{
    const ToolRun r = run({"--list"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 30);
    EXPECT_NE(
        r.out.find("GetOverduePostsByUserID(userID: int, groupID: int) -> (GetOverduePostsByUserIDResult: boolean)"),
        std::string::npos);
}

// --trace shows every call of a --repeat run, not only a single call's.
TEST(VarnelCall, TraceWithRepeatShowsEachCall)
{
    const QByteArray env = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><R/></s:Body>"
                           "</s:Envelope>";
    ScriptedHttpPeer peer({PeerScript().readRequest().send(httpResponse(200, {}, env)),
                           PeerScript().readRequest().send(httpResponse(200, {}, env))});
    const ToolRun r = run({"--endpoint", peer.url("/svc"), "--trace", "--repeat", "2", "Authenticate", "userID=4"});
    EXPECT_EQ(r.code, 0) << r.out;
    size_t requests = 0;
    for (size_t at = r.err.find(">> POST /svc HTTP/1.1"); at != std::string::npos;
         at = r.err.find(">> POST /svc HTTP/1.1", at + 1))
        ++requests;
    EXPECT_EQ(requests, 2u) << r.err;
    EXPECT_NE(r.err.find("<< HTTP/1.1 200"), std::string::npos) << r.err;
}

// Credentials never reach a trace: a proxy's Basic credentials stay out of
// --trace, and the rule is the header's name, whatever its case.
TEST(VarnelCall, TraceHidesCredentials)
{
    const QByteArray env = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><R/></s:Body>"
                           "</s:Envelope>";
    ScriptedHttpPeer proxy({PeerScript().readRequest().send(httpResponse(200, {}, env))});
    setenv("http_proxy", ("http://al:s3cret@127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    const ToolRun r = run({"--endpoint", "http://site.example/svc", "--trace", "Authenticate", "userID=4"});
    unsetenv("http_proxy");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    ASSERT_EQ(proxy.allRequests().size(), 1u);
    const QByteArray secret = QByteArray("al:s3cret").toBase64();
    EXPECT_TRUE(proxy.allRequests()[0].contains("Proxy-Authorization: Basic " + secret)); // sent, not shown
    EXPECT_EQ(r.err.find(secret.toStdString()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\r\nProxy-Authorization: Basic [redacted]\r\n"), std::string::npos) << r.err;

    struct Row {
        const char *in;
        const char *out;
    };
    const Row rows[] = {
        {"authorization: Bearer abc.def\r\nHost: h\r\n", "authorization: Bearer [redacted]\r\nHost: h\r\n"},
        {"PROXY-AUTHORIZATION:Basic Zm9v\n", "PROXY-AUTHORIZATION: Basic [redacted]\n"},
        {"Authorization: \r\n", "Authorization: [redacted]\r\n"},
        {"X-Authorization: keep\r\nAuthorization-Info: keep\r\n",
         "X-Authorization: keep\r\nAuthorization-Info: keep\r\n"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(redactCredentials(row.in), row.out) << row.in;
}
