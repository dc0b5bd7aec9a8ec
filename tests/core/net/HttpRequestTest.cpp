// The request exactly as it goes on the wire: direct, proxied, with every
// optional header, and through the header hooks.
#include "ClientProbe.h"
#include "net/HttpProt.h"
#include "support/OriginServer.h"
#include "support/RecordingProxy.h"

#include <QBuffer>
#include <QDateTime>

#include <gtest/gtest.h>

using namespace net;
using testsupport::OriginServer;
using testsupport::RecordingProxy;
using testsupport::Script;

namespace {

const QByteArray DefaultAccept = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
const QByteArray DefaultAgent = "User-Agent: Mozilla/3.0 (compatible)";

struct HttpRequestSent : ::testing::Test
{
    HttpRequestSent() : Probe(Client)
    {
        Server.setDefault(Script::response(200, "OK", {}, "fine"));
    }
    QByteArray fetch(void (THttpCli::*Start)() = &THttpCli::StartGet)
    {
        const int Before = Probe.Done;
        (Client.*Start)();
        EXPECT_TRUE(Probe.waitDone(Before + 1));
        return Server.requests().isEmpty() ? QByteArray() : Server.requests().last().raw;
    }
    OriginServer Server;
    THttpCli Client;
    ClientProbe Probe;
};

} // namespace

TEST(HttpDefaults, PublishedPropertiesStartAsDocumented)
{
    THttpCli C;
    EXPECT_TRUE(C.URL().isEmpty());
    EXPECT_EQ(C.LocalAddr(), QByteArray("0.0.0.0"));
    EXPECT_EQ(C.ProxyPort(), QByteArray("80"));
    EXPECT_EQ(C.Agent(), QByteArray("Mozilla/3.0 (compatible)"));
    EXPECT_EQ(C.Accept(), QByteArray("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"));
    EXPECT_EQ(C.ContentTypePost(), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_FALSE(C.NoCache());
    EXPECT_FALSE(C.ModifiedSince().isValid());
    EXPECT_EQ(C.State(), hsReady);
    EXPECT_EQ(C.ContentLength(), -1);
    EXPECT_EQ(C.SocksLevel(), QByteArray("5"));
}

TEST_F(HttpRequestSent, DefaultGetAndHeadLineByLine)
{
    Client.SetURL(Server.url(""));
    const QByteArray Host = "Host: 127.0.0.1";
    EXPECT_EQ(fetch(), "GET / HTTP/1.0\r\n" + DefaultAccept + "\r\n" + DefaultAgent + "\r\n" +
                           Host + "\r\n\r\n");
    Client.SetURL(Server.url("/page.html"));
    EXPECT_EQ(fetch(&THttpCli::StartHead), "HEAD /page.html HTTP/1.0\r\n" + DefaultAccept + "\r\n" +
                                               DefaultAgent + "\r\n" + Host + "\r\n\r\n");
    EXPECT_EQ(Probe.LastRq, httpHEAD);
}

TEST_F(HttpRequestSent, PortAndQueryGoToTheConnectionNotTheHostLine)
{
    Client.SetURL(Server.url("/a?b=1"));
    fetch();
    const auto &R = Server.requests().last();
    EXPECT_EQ(R.target, QByteArray("/a?b=1"));
    EXPECT_EQ(R.header("Host"), QByteArray("127.0.0.1"));
    EXPECT_EQ(Probe.Status, 200);
}

TEST_F(HttpRequestSent, TheRequestGoesOutInOneSendCall)
{
    int Sends = 0;
    Client.CtrlSocket()->OnSendData = [&](TWSocket *, qint32) { ++Sends; };
    Client.SetURL(Server.url("/one"));
    fetch();
    EXPECT_EQ(Sends, 1);
}

TEST_F(HttpRequestSent, EveryOptionalHeaderInItsPlace)
{
    Client.SetURL("http://bob:secret@127.0.0.1:" + QByteArray::number(Server.port()) + "/x");
    Client.SetSender("me@example.com");
    Client.SetReference("http://ref.example/");
    Client.SetAcceptLanguage("en");
    Client.SetNoCache(true);
    Client.SetModifiedSince(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    Client.SetCookie("a=1");
    Client.SetContentRangeBegin("100");
    Client.SetProxyUsername("ignored-without-proxy");
    const QList<QByteArray> Want = {"GET /x HTTP/1.0",
                                    "From: me@example.com",
                                    DefaultAccept,
                                    "Referer: http://ref.example/",
                                    "Accept-Language: en",
                                    DefaultAgent,
                                    "Host: 127.0.0.1",
                                    "Pragma: no-cache",
                                    "If-Modified-Since: Tue, 05 Mar 2024 07:08:09 GMT",
                                    "Authorization: Basic Ym9iOnNlY3JldA==",
                                    "Cookie: a=1",
                                    "Range: bytes=100-"};
    fetch();
    EXPECT_EQ(Server.requests().last().lines, Want);
    EXPECT_EQ(Client.Username(), QByteArray("bob"));
    EXPECT_TRUE(Client.ContentRangeBegin().isEmpty()); // cleared once sent
}

TEST_F(HttpRequestSent, HeaderHooksMayRewriteTheLines)
{
    Client.SetURL(Server.url("/h"));
    Client.OnBeforeHeaderSend = [](THttpCli *, const QByteArray &Method, QByteArrayList &Lines) {
        EXPECT_EQ(Method, QByteArray("GET"));
        Lines.append("X-Extra: 1");
    };
    Client.OnCommand = [](THttpCli *, QByteArray &Line) {
        if (Line.startsWith("Accept:"))
            Line = "Accept: */*";
    };
    const QByteArray Raw = fetch();
    EXPECT_EQ(Raw, "GET /h HTTP/1.0\r\nAccept: */*\r\n" + DefaultAgent +
                       "\r\nHost: 127.0.0.1\r\nX-Extra: 1\r\n\r\n");
}

TEST_F(HttpRequestSent, PostSendsTheStreamAfterTheHeader)
{
    QByteArray Payload(20000, 'p');
    QBuffer Stream(&Payload);
    Stream.open(QIODevice::ReadOnly);
    qint64 Sent = 0;
    int Begins = 0, Ends = 0;
    Client.OnSendBegin = [&](THttpCli *) { ++Begins; };
    Client.OnSendData = [&](THttpCli *, const char *, qint32 Len) { Sent += Len; };
    Client.OnSendEnd = [&](THttpCli *) { ++Ends; };
    Client.SetURL(Server.url("/post"));
    EXPECT_THROW(Client.StartPost(), EHttpException);
    Client.SetPostStream(&Stream);
    fetch(&THttpCli::StartPost);
    const auto &R = Server.requests().last();
    EXPECT_EQ(R.method, QByteArray("POST"));
    EXPECT_EQ(R.header("Content-Length"), QByteArray("20000"));
    EXPECT_EQ(R.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(R.body, Payload);
    EXPECT_EQ(Probe.LastRq, httpPOST);
    EXPECT_EQ(Begins, 1);
    EXPECT_EQ(Sent, 20000);
    EXPECT_EQ(Ends, 1);
}

struct ProxyCase
{
    const char *Name;
    bool PortInProxy;
    const char *ProxyPort;
};

class HttpProxiedRequest : public ::testing::TestWithParam<ProxyCase>
{
};

TEST_P(HttpProxiedRequest, AbsoluteAddressToTheProxy)
{
    const ProxyCase C = GetParam();
    OriginServer Origin;
    Origin.setDefault(Script::response(200, "OK", {}, "through the proxy"));
    RecordingProxy Proxy;
    THttpCli Client;
    ClientProbe Probe(Client);
    Client.SetURL("http://127.0.0.1:" + QByteArray::number(Origin.port()) + "/a?b=1");
    if (C.PortInProxy)
        Client.SetProxy(Proxy.address());
    else
        Client.SetProxy(Proxy.host());
    Client.SetProxyPort(C.ProxyPort ? QByteArray(C.ProxyPort) : QByteArray::number(Proxy.port()));
    Client.SetProxyUsername("user");
    Client.SetProxyPassword("pass");
    Client.StartGet();
    ASSERT_TRUE(Probe.waitDone());
    ASSERT_EQ(Proxy.requests().size(), 1);
    const auto &R = Proxy.requests().first();
    EXPECT_EQ(R.lines.first(),
              "GET http://127.0.0.1:" + QByteArray::number(Origin.port()) + "/a?b=1 HTTP/1.0");
    EXPECT_EQ(R.lines.at(3), QByteArray("Host: 127.0.0.1"));
    EXPECT_EQ(R.lines.at(4), QByteArray("Proxy-Authorization: Basic dXNlcjpwYXNz"));
    EXPECT_EQ(Probe.Status, 200);
    EXPECT_EQ(Probe.Body, QByteArray("through the proxy"));
    ASSERT_EQ(Origin.requests().size(), 1);
    EXPECT_EQ(Origin.requests().first().target, QByteArray("/a?b=1"));
}

INSTANTIATE_TEST_SUITE_P(Http, HttpProxiedRequest,
                         ::testing::Values(ProxyCase{"BareAddressWithProxyPort", false, nullptr},
                                           ProxyCase{"PortInProxyWins", true, "1"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(HttpProxiedRequestShape, AddressWithoutPathGetsNoSlash)
{
    RecordingProxy Proxy;
    Proxy.setResponder([](const testsupport::HttpRequest &) {
        return std::optional<Script>(Script::response(200, "OK", {}, "x"));
    });
    THttpCli Client;
    ClientProbe Probe(Client);
    Client.SetURL("http://example.test");
    Client.SetProxy("http://" + Proxy.address());
    Client.StartGet();
    ASSERT_TRUE(Probe.waitDone());
    ASSERT_EQ(Proxy.requests().size(), 1);
    EXPECT_EQ(Proxy.requests().first().target, QByteArray("http://example.test"));
    EXPECT_EQ(Proxy.requests().first().header("Host"), QByteArray("example.test"));
    EXPECT_FALSE(Proxy.requests().first().hasHeader("Proxy-Authorization"));
}
