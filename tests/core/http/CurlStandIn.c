/* A stand-in for libcurl that the loader's tests load in its place: its functions do nothing, but
 * curl_slist_append with the text "hold" stays in the call until the test lets it return, so a
 * test can hold a call in flight while it tries to let the library go. */
#include <pthread.h>
#include <stddef.h>
#include <string.h>

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int held = 0;     /* calls inside curl_slist_append("hold") */
static int released = 0; /* calls let go by standin_release */

int curl_global_init(long flags) { (void)flags; return 0; }
void curl_global_cleanup(void) {}
void* curl_easy_init(void) { static int handle; return &handle; }
void curl_easy_cleanup(void* handle) { (void)handle; }
int curl_easy_setopt(void* handle, int option, ...) { (void)handle; (void)option; return 0; }
int curl_easy_perform(void* handle) { (void)handle; return 0; }
int curl_easy_getinfo(void* handle, int info, ...) { (void)handle; (void)info; return 0; }
const char* curl_easy_strerror(int code) { (void)code; return "stand-in"; }
void* curl_mime_init(void* handle) { (void)handle; return NULL; }
void curl_mime_free(void* mime) { (void)mime; }
void* curl_mime_addpart(void* mime) { (void)mime; return NULL; }
int curl_mime_name(void* part, const char* name) { (void)part; (void)name; return 0; }
int curl_mime_filename(void* part, const char* name) { (void)part; (void)name; return 0; }
int curl_mime_type(void* part, const char* type) { (void)part; (void)type; return 0; }
int curl_mime_encoder(void* part, const char* encoding) { (void)part; (void)encoding; return 0; }
int curl_mime_data(void* part, const char* data, size_t size) { (void)part; (void)data; (void)size; return 0; }
int curl_mime_data_cb(void* part, long long size, void* read, void* seek, void* release, void* argument)
{
    (void)part; (void)size; (void)read; (void)seek; (void)release; (void)argument;
    return 0;
}
int curl_mime_subparts(void* part, void* subparts) { (void)part; (void)subparts; return 0; }
int curl_mime_headers(void* part, void* headers, int take) { (void)part; (void)headers; (void)take; return 0; }
void curl_slist_free_all(void* list) { (void)list; }

void* curl_slist_append(void* list, const char* text)
{
    if (strcmp(text, "hold") == 0) {
        pthread_mutex_lock(&mutex);
        const int mine = held++;
        pthread_cond_broadcast(&changed);
        while (released <= mine)
            pthread_cond_wait(&changed, &mutex);
        pthread_mutex_unlock(&mutex);
    }
    return list;
}

/* Returns once a call is held in curl_slist_append. */
void standin_wait_held(void)
{
    pthread_mutex_lock(&mutex);
    while (held <= released)
        pthread_cond_wait(&changed, &mutex);
    pthread_mutex_unlock(&mutex);
}

/* Lets the oldest held call return. */
void standin_release(void)
{
    pthread_mutex_lock(&mutex);
    ++released;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&mutex);
}
