// HTTP downloads: when the server redirects a download to a web address,
// the file is fetched with libcurl while the game goes on, one transfer at
// a time on an easy handle in one multi handle, advanced once per frame.
// The bytes go straight into the download's temporary file; the end of the
// transfer hands over to the client's download completion.  Only http and
// https addresses are fetched, and what they give is only written.
// The progress callback of the older form is the one this client sets.
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>

#include <cstdio>
#include <cstring>

#include "bvclient/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/dstring.h"
#include "core/files.h"

static CURLcode http_global_init = CURLE_FAILED_INIT;  // nonzero: failed
static CURLM *http_multi;
static CURL *http_easy;
static int32_t http_aborted;
static int32_t http_bytes;  // reported by the previous progress call

void CL_HTTP_Init() {
  http_global_init = curl_global_init(0);
  if (http_global_init == CURLE_OK) http_multi = curl_multi_init();
}

static size_t http_write(char *data, size_t size, size_t count, void *) {
  if (cls.download) return std::fwrite(data, size, count, cls.download);
  http_aborted = 1;
  Con_DevMessage(DEVFLAG_NET, "http_write: unexpected call, likely transfer manually aborted\n");
  return size_t(-1);  // not the bytes offered: the transfer is aborted
}

static int CL_HTTP_Progress(void *, double total, double now, double, double) {
  if (total == 0) {
    cls.downloadpercent = 0;
    return 0;
  }
  CL_DownloadRate(int(now) - http_bytes, int(total));
  http_bytes = int(now);
  cls.downloadpercent = int(now / total * 100);
  return 0;
}

void CL_HTTP_RemoveTempFile() {
  if (cls.download) std::fclose(cls.download);
  cls.download = nullptr;
  // The file lies where the download opened it (skins under bv).
  char path[FS_PATH_SIZE * 2];
  if (!CL_DownloadPath(cls.downloadtempname->text, path, sizeof path)) return;
  Con_DevMessage(DEVFLAG_NET, "Removing temp file: %s\n", path);
  if (std::remove(path)) Con_PlainMessage("Error removing file: %s\n", path);
}

void CL_HTTP_StartDownload() {
  Con_DevMessage(DEVFLAG_NET, "In CL_HTTP_StartDownload\n");
  CL_HTTP_StopDownload();
  http_bytes = 0;
  http_aborted = 0;
  CL_ResetDownloadRate();
  if (!http_multi) {
    // Without libcurl the transfer could never end: the download fails now.
    Con_PlainMessage("HTTP download failed: %ld\n", 0L);
    CL_HTTP_RemoveTempFile();
    CL_FinishDownload(0);
    return;
  }
  http_easy = curl_easy_init();
  if (!http_easy) {
    Con_PlainMessage("HTTP download failed: %ld\n", 0L);
    CL_HTTP_RemoveTempFile();
    CL_FinishDownload(0);
    return;
  }
  curl_easy_setopt(http_easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(http_easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(http_easy, CURLOPT_PROGRESSFUNCTION, CL_HTTP_Progress);
  curl_easy_setopt(http_easy, CURLOPT_WRITEFUNCTION, http_write);
  // The address comes from the server: web data only, never a local file
  // or another protocol, and no redirect to one.
  curl_easy_setopt(http_easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(http_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(http_easy, CURLOPT_URL, cls.downloadurl->text);
  curl_multi_add_handle(http_multi, http_easy);
  Con_DevMessage(DEVFLAG_NET, "HTTP Download URL: %s\n", cls.downloadurl->text);
}

void CL_HTTP_StopDownload() {
  if (!http_easy) return;
  if (http_multi) curl_multi_remove_handle(http_multi, http_easy);
  curl_easy_cleanup(http_easy);
  http_easy = nullptr;
}

void CL_HTTP_Frame() {
  if (!http_multi) return;
  int running = 0;
  curl_multi_perform(http_multi, &running);
  int left = 0;
  while (CURLMsg *m = curl_multi_info_read(http_multi, &left)) {
    if (m->msg != CURLMSG_DONE || m->easy_handle != http_easy) continue;
    long code = 0;
    curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &code);
    Con_DevMessage(DEVFLAG_NET, "HTTP URL response code: %li\n", code);
    // A transfer cut off after a good status line is a failure too.
    int success = (code == 200 || code == 206) && !http_aborted && m->data.result == CURLE_OK;
    if (success) {
      Con_PlainMessage("HTTP Download of %s completed\n", cls.downloadname->text);
    } else {
      Con_PlainMessage("HTTP download failed: %ld\n", code);
      CL_HTTP_RemoveTempFile();
      http_aborted = 0;
    }
    // Stopped first: the completion may go on to the next download.
    CL_HTTP_StopDownload();
    CL_FinishDownload(success);
    break;
  }
}

void CL_HTTP_Shutdown() {
  CL_HTTP_StopDownload();
  if (http_global_init != CURLE_OK) return;
  if (http_multi) curl_multi_cleanup(http_multi);
  http_multi = nullptr;
  curl_global_cleanup();
  http_global_init = CURLE_FAILED_INIT;
}
