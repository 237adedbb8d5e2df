// Server replies: any bytes, split into reads of any size, neither crash the reply buffer and
// its line splitting nor the client's reply handling, and never leave the buffer full.
#include "smtp/ReplyCode.h"
#include "smtp/SmtpClient.h"
#include "smtp/SmtpReplyBuffer.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A client that believes it is connected and takes its "reads" from the fuzzer.
class FuzzClient : public TSmtpClient {
public:
    FuzzClient() {
        SetRcptName({QStringLiteral("a@example.net"), QStringLiteral("<b@example.net>")});
        SetMailMessage({QStringLiteral(".body")});
        FConnected = true;
        DoneReported = false;
        CurrentRequest = smtpConnect;
        SetState(smtpWaitingBanner);
    }
    void Feed(const char* bytes, int count) {
        while (count > 0) {
            const int n = std::min(count, FReplyBuffer.FreeCount());
            if (n <= 0)
                std::abort(); // the buffer must always have room again
            std::memcpy(FReplyBuffer.FreeSpace(), bytes, size_t(n));
            FReplyBuffer.Commit(n);
            bytes += n;
            count -= n;
            ProcessReplyLines(0);
            if (FReplyBuffer.Count() >= TSmtpReplyBuffer::kCapacity)
                std::abort();
        }
    }
    // Starts the next request of a plain exchange whenever the client is ready again.
    void Next() {
        if (State() != smtpReady)
            return;
        using R = void (TSmtpClientBase::*)();
        static const R requests[] = {&TSmtpClientBase::Helo,   &TSmtpClientBase::MailFrom,
                                     &TSmtpClientBase::RcptTo, &TSmtpClientBase::Vrfy,
                                     &TSmtpClientBase::Rset,   &TSmtpClientBase::Data};
        try {
            (this->*requests[step_++ % std::size(requests)])();
        } catch (const SmtpException&) {
        }
    }

private:
    unsigned step_ = 0;
};

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "fuzz_smtp_reply";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    App();
    const auto* bytes = reinterpret_cast<const char*>(data);

    // The line splitting alone, with read sizes taken from the input itself.
    TSmtpReplyBuffer buffer;
    std::size_t pos = 0;
    while (pos < size) {
        const int want = 1 + int(std::uint8_t(bytes[pos]) % 97) * 53;
        const int n = std::min({want, buffer.FreeCount(), int(size - pos)});
        if (n <= 0)
            std::abort();
        std::memcpy(buffer.FreeSpace(), bytes + pos, size_t(n));
        buffer.Commit(n);
        pos += std::size_t(n);
        QByteArray line;
        while (buffer.TakeLine(line)) {
            if (line.size() > TSmtpReplyBuffer::kCapacity || line.contains('\0'))
                std::abort();
            bool continuation = false;
            (void)ParseReplyCode(QString::fromLatin1(line), continuation);
        }
    }

    // The client's reply handling over the same bytes, one request after the other.
    auto client = std::make_unique<FuzzClient>();
    pos = 0;
    while (pos < size) {
        const int n = std::min<int>(1 + int(std::uint8_t(bytes[pos]) % 61), int(size - pos));
        client->Feed(bytes + pos, n);
        pos += std::size_t(n);
        QCoreApplication::sendPostedEvents();
        client->Next();
    }
    return 0;
}
