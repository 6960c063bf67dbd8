# GnuTLS, the TLS library of the link (Debian's libgnutls28-dev), as the
# imported target GnuTLS::GnuTLS. 3.7.3 is the first with the IANA names of
# cipher suites (gnutls_ciphersuite_get) that the TLS port shows.
find_package(GnuTLS 3.7.3)
if(NOT GnuTLS_FOUND)
  message(FATAL_ERROR "spoolsend needs GnuTLS 3.7.3 or later (Debian: apt-get install "
                      "libgnutls28-dev)")
endif()
