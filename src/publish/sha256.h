#pragma once

#include <QByteArray>
#include <memory>

namespace fotolist {

// SHA-256 by OpenSSL's libcrypto (which libssh links anyway): several times the speed of
// QCryptographicHash, and hashing is most of what a publish of an unchanged gallery costs.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(const char *data, qsizetype size);
    // The 32 bytes; the hash is then spent.
    QByteArray result();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace fotolist
