/*
 * Copies an account's stored connection and sender fields, together with a separately supplied
 * password, into the form the mail library sends with; nothing is checked or changed.
 */
#include "accounts/smtp_server.h"

namespace quill::accounts {

mail::SmtpServer smtp_server(const records::SmtpAccount& account, std::string password) {
    mail::SmtpServer server;
    server.host = account.host;
    server.port = account.port;
    server.security = account.security;
    server.username = account.username;
    server.password = std::move(password);
    server.from_email = account.from_email;
    server.from_name = account.from_name;
    server.reply_to_email = account.reply_to_email;
    return server;
}

} // namespace quill::accounts
