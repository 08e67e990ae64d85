#include "support/seed_signer.h"

namespace trevlo::test_support {
namespace {

// Made once with `openssl req -x509 -newkey rsa:2048 -nodes -days 36500`; test-only.
constexpr const char* kKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQCgu3hVzFno753w\n"
    "P6qRncSU8Lf5gpa0blYulE1RPG26PLqwDawgmnUTAgyeZp4zh5t5CaBzHPz6BHSV\n"
    "PE8vb08/qhmhRyNc07zvnvrVE0PLascvULuMQ5hST72LwywlUPM4hGZkxacWMzLe\n"
    "psJEYnFDLHtZ9+IQapWchAj3rZkrYqfy10KRW8Zwj3yIPdebcWqLLzwZjI+IsJ8j\n"
    "vz/GyVcpcqoWFqDpbOQFHF2a4Lspcsr7yHkgHGIgR5FOrbrvyj/0CHaJXvjKX0o8\n"
    "SjCUqsBpAV0yPKH813huHccefJjZUlX/SN+XrujrUpv+GMRefnr4Na59xyY2fsb5\n"
    "pfo2OIOnAgMBAAECggEAEo6Ho8LhCn9HnmorTikx007rXqImC2obBxZWIC/i1zfr\n"
    "Bye88f1Ye5D8AKRbqsVYPM7QuG7mAhOA8OMynTOzqZJWPS7SYAWOGvghgMzQQexF\n"
    "AiscTA2tyKsDeN8CpMLwzFtKMGOQGS8LYMtN7ck+cavxXdS8Q9BFD6SVcyBBaScJ\n"
    "i1xPX/UaTHiVMrLU+ecKTYARcOXy9fCKx2Fcx7nO+745SuneDVJfLCkWqUgJj0uO\n"
    "ccmbO7RXMda60UJXCz4sXPXXVaHAsbcavwgTr/nhINh+YdQQXR3lp7zOo3YrxXCF\n"
    "J+vwZXufeReOAz+k7OfXRELbh7nkwwUAKgHkeeZ/EQKBgQDOovQfhMiKxmEJZcX/\n"
    "gaK1FG+o5iH3oM4t/t3cOuBAgQZFIUQ7kbbIsTH0liUV3KoQ8Q0uB9byrqlEicX5\n"
    "xnjYZMRq1pgnkjg0liA9GIKgNR4yipHBOw7ZDTMvwChVH2crXWYDgYj6z50G3FxG\n"
    "vpEFhil5P3+lF0Je0TAnF62SuQKBgQDHITN9lIEcpF2xfhzGFmajt20zx1CF+j1L\n"
    "yFbjo6/uFVy3eRixaBKdb4m6zjbDFdKDenvgU5MCT8DEEYui+RMSqlZilF48gLBB\n"
    "QbGipGw1LYcvw6ffGrDbL+LruBMr0Ze2JjJhscAf9JuBEyd0+nm6pN+iC5Tdzsw9\n"
    "mxOzY9MZXwKBgQCtn/iWP0Eucg/5EH30+d1YX+qOtYgXBRQZS8zpjsL9ECzPi2tE\n"
    "zmQSb+k0xbA1lWuEvra/VbEDy0TJJSangF/sG4d66gOBRHhbn0VJcL3Zlahg+VQN\n"
    "U+1e7Ztz5Pc+xxsuMdVU3tPVQvuDV0dl3hwG0zsn+PXtJwUKnKTkRB4BaQKBgGV0\n"
    "zhZKxqnAORiI58Ipgawiddou0CEjCX4GGfcr3CRS8AVvBpzFKM7cGHF8RbyJ7tMc\n"
    "Yec+zaUc21tKkTm86/HTpeXeMFFlQ+hLv2Tdn2BMzRcR+gMbR0a2FEkDZYkq5cBh\n"
    "n8PU282sRFq0VqMsRz9IZ8TZX8TPa5Jr49K/prvDAoGAPGF3sjE+jn5ILBNbeF4c\n"
    "FNEVmDUmiph2Sl94PTCSuIkpk3ctWmbE7A8aWzbKhLbbxjJ3leX3M78WKtRN2vsC\n"
    "nbuq25DosPc9i1+Q/zvAcpXcTu4gu+0NQAjVKZDhlDwtZnedwIYIiG54CI2U92//\n"
    "4F+8Lg9CGjTwvYf9YqjHTZs=\n"
    "-----END PRIVATE KEY-----\n";

constexpr const char* kCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDPTCCAiWgAwIBAgIUZfyaqmY/VmRUMMj5/tbaOJXh6+kwDQYJKoZIhvcNAQEL\n"
    "BQAwLTErMCkGA1UEAwwiVHJldmxvIGZ1enogc2VlZHMgdGVzdC1vbmx5IHNpZ25l\n"
    "cjAgFw0yNzAxMDMyMzA4MDRaGA8yMTI2MTIxMDIzMDgwNFowLTErMCkGA1UEAwwi\n"
    "VHJldmxvIGZ1enogc2VlZHMgdGVzdC1vbmx5IHNpZ25lcjCCASIwDQYJKoZIhvcN\n"
    "AQEBBQADggEPADCCAQoCggEBAKC7eFXMWejvnfA/qpGdxJTwt/mClrRuVi6UTVE8\n"
    "bbo8urANrCCadRMCDJ5mnjOHm3kJoHMc/PoEdJU8Ty9vTz+qGaFHI1zTvO+e+tUT\n"
    "Q8tqxy9Qu4xDmFJPvYvDLCVQ8ziEZmTFpxYzMt6mwkRicUMse1n34hBqlZyECPet\n"
    "mStip/LXQpFbxnCPfIg915txaosvPBmMj4iwnyO/P8bJVylyqhYWoOls5AUcXZrg\n"
    "uylyyvvIeSAcYiBHkU6tuu/KP/QIdole+MpfSjxKMJSqwGkBXTI8ofzXeG4dxx58\n"
    "mNlSVf9I35eu6OtSm/4YxF5+evg1rn3HJjZ+xvml+jY4g6cCAwEAAaNTMFEwHQYD\n"
    "VR0OBBYEFMS0hxK0q/4u2v2ray1qWjjQgqwVMB8GA1UdIwQYMBaAFMS0hxK0q/4u\n"
    "2v2ray1qWjjQgqwVMA8GA1UdEwEB/wQFMAMBAf8wDQYJKoZIhvcNAQELBQADggEB\n"
    "AAwcaz9CzS4ngQbFvNGJbL3TkanNV4cTbvDYdbBsDeD+rthl1tmqDB3fjZsvbt/s\n"
    "n9g1X0lJzPZXi9NZD633HNIAVzmDOeKVfo0nRrWZVfaX7dh/k3MaDRy88Zy/BuSl\n"
    "egKIO/0xr0oZ0djVmYdrV+p669ES9/i8WbGZ1Lxnc1y2NLsBfELEcdhmi6HxEoWu\n"
    "RSloUcz0SaH50roQTm3tjmddeDI8pLO1mDEMUR8O3hJDckg5rrJzpObG4ziOxlDM\n"
    "x+z3A80DWZ2zXvo7lkAtMGuTy98oe97e8kiPLNJrYOg+PgbGu9EOSofueOR2sjg+\n"
    "tt0SMyZUpzEx40AylYPkHgE=\n"
    "-----END CERTIFICATE-----\n";

}  // namespace

const TestSigner& SeedSigner() {
  static const TestSigner signer{kKeyPem, kCertificatePem};
  return signer;
}

}  // namespace trevlo::test_support
