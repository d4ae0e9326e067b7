/* A program for the check of scripts/tsan-run, built with ThreadSanitizer:
 *   race_probe race            two threads write one variable unordered
 *   race_probe locked          the same under a mutex: no race
 *   race_probe glib            a race that lies wholly in glib: a thread
 *                              copies a text (g_strdup) and hands it over
 *                              through glib's own queue, and the main thread
 *                              compares it (g_str_equal), as glib's dconf
 *                              worker and GTK do in a window program
 *   race_probe window-race     a GTK window on the display (DISPLAY) with a
 *                              text, laid out with the fonts as the dialog
 *                              windows are (the toolkit's own threads at
 *                              work), then the race of "race" from within
 *                              the toolkit's main loop, as a fault in a
 *                              window program's own code would be
 *   race_probe window-locked   the same window, the writes under a mutex
 *   race_probe fail            no race, exit status 3
 *   race_probe start ARGS...   starts ARGS and waits for it, then exits 0
 *                              however it ended, as a test that does not
 *                              look at the program it started */
#include <glib.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

extern char** environ;

static volatile int shared; /* volatile: both stores stay */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int locked;

static void* Write(void* arg) {
  (void)arg;
  if (locked) pthread_mutex_lock(&lock);
  shared = 1;
  if (locked) pthread_mutex_unlock(&lock);
  return NULL;
}

static int Race(void) {
  pthread_t t;
  pthread_create(&t, NULL, Write, NULL);
  if (locked) pthread_mutex_lock(&lock);
  shared = 2;
  if (locked) pthread_mutex_unlock(&lock);
  pthread_join(t, NULL);
  return 0;
}

static void* Copy(void* queue) {
  g_async_queue_push(queue, g_strdup("org.gnome.desktop.interface"));
  return NULL;
}

static int GlibRace(void) {
  GAsyncQueue* queue = g_async_queue_new();
  pthread_t t;
  pthread_create(&t, NULL, Copy, queue);
  char* text = g_async_queue_pop(queue);
  /* The function of glib itself, not the macro of its header. */
  const int same = (g_str_equal)(text, "org.gnome.desktop.interface");
  pthread_join(t, NULL);
  g_free(text);
  g_async_queue_unref(queue);
  return same ? 0 : 1;
}

static gboolean RaceInTheMainLoop(gpointer unused) {
  (void)unused;
  Race();
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static int Window(void) {
  if (!gtk_init_check(NULL, NULL)) return 4;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* label = gtk_label_new("请持卡人在键盘上输入密码 PIN");
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_container_add(GTK_CONTAINER(window), label);
  gtk_widget_show_all(window);
  /* Once the window has been laid out and drawn. */
  g_timeout_add(300, RaceInTheMainLoop, NULL);
  gtk_main();
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "race") == 0) return Race();
  if (argc == 2 && strcmp(argv[1], "locked") == 0) return locked = 1, Race();
  if (argc == 2 && strcmp(argv[1], "glib") == 0) return GlibRace();
  if (argc == 2 && strcmp(argv[1], "window-race") == 0) return Window();
  if (argc == 2 && strcmp(argv[1], "window-locked") == 0) return locked = 1, Window();
  if (argc == 2 && strcmp(argv[1], "fail") == 0) return 3;
  if (argc > 2 && strcmp(argv[1], "start") == 0) {
    pid_t child;
    if (posix_spawn(&child, argv[2], NULL, NULL, argv + 2, environ) != 0) return 2;
    int status;
    waitpid(child, &status, 0);
    return 0;
  }
  fprintf(stderr, "usage: race_probe race|locked|glib|window-race|window-locked|fail|start PROGRAM [ARGS...]\n");
  return 2;
}
