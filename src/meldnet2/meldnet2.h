/* The transport library's interface: the program loads libmeldnet2.so for each request that
 * presents a client certificate, sets the connection settings, sends one request and unloads
 * it again. All texts are 8-bit (CP932) and NUL-terminated; a null pointer counts as an empty
 * text. */
#ifndef MELDNET2_MELDNET2_H_
#define MELDNET2_MELDNET2_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A text owned by the caller; the library changes it only through these two functions. */
typedef struct MeldnetText {
  void* owner;
  void (*append)(void* owner, const char* bytes, size_t size);
  void (*assign)(void* owner, const char* bytes, size_t size);
} MeldnetText;

/* Keeps copies of the four settings for the following requests: the proxy mode ("DIRECT" in
 * any case, or anything else for the environment's proxy settings), the server user name and
 * password in the settings' stored (scrambled) form, and the client certificate subject. */
void HTTP_SetParam(const char* proxy_mode, const char* user, const char* password,
                   const char* certificate_subject);

/* POSTs `body` to `url`, appends the answer's body to `result` and returns the HTTP status;
 * 403 when the credentials or the certificate were refused, 12157 for a failed secure
 * channel, 0 when the URL cannot be split, another exchange error number otherwise. */
int32_t HTTP_WinIne2(const char* url, const char* body, MeldnetText* result);

/* Lets the user choose a client certificate; returns 1 and replaces `result` with its subject,
 * or 0 (no certificates, no window system, or the user cancelled) leaving `result` as it is. */
int32_t HTTP_CryptUIDlgSelect(MeldnetText* result);

typedef void (*HTTP_SetParam_Function)(const char*, const char*, const char*, const char*);
typedef int32_t (*HTTP_WinIne2_Function)(const char*, const char*, MeldnetText*);
typedef int32_t (*HTTP_CryptUIDlgSelect_Function)(MeldnetText*);

#ifdef __cplusplus
}
#endif

#endif /* MELDNET2_MELDNET2_H_ */
