// Worker threads kept for the whole process, which run batches of independent
// tasks together with the thread that started the batch. Tasks only compute:
// every host call stays on the calling thread.
//
// Batches may nest: a thread that waits for nothing else (the progress
// closure, say, which can start a new convolution from the GUI's main loop)
// may start and finish a batch of its own while an earlier one of its own is
// still running. Workers serve the batches in the order they were started;
// the caller of a batch only ever runs tasks of that batch.
#pragma once

#include <atomic>
#include <memory>

struct PoolBatch
{
  void (*run)(void *data, int task);
  void *data;
  int ntasks;
  std::atomic<int> next;                      // first task nobody has claimed
  std::unique_ptr<std::atomic<bool>[]> done;  // per task: finished
  std::atomic<int> awaited;                   // the task the caller sleeps on, or -1
  int waited;                                 // tasks [0, waited) seen finished
  int users;                                  // workers inside the batch
  bool queued;                                // visible to the workers
  PoolBatch *later;                           // the next batch in the queue
};

// Makes tasks 0 .. ntasks - 1 of run available to the workers.
void pool_batch_start(PoolBatch *batch, void (*run)(void *data, int task), void *data, int ntasks);

// Runs tasks 0 .. ntasks - 1 of run to their end, served by the workers
// before every batch started earlier (as each finishes its current task).
void pool_run_first(void (*run)(void *data, int task), void *data, int ntasks);

// Returns once tasks 0 .. end - 1 have finished, running unclaimed ones among
// them on the calling thread meanwhile.
void pool_batch_wait(PoolBatch *batch, int end);

// Drops the tasks nobody has claimed, waits for the running ones and takes the
// batch out of the pool; afterwards its data may go. Every started batch is
// finished by the thread that started it.
void pool_batch_finish(PoolBatch *batch);

// The threads that share a batch, the caller's included: the environment
// variable NITIDOR_THREADS at the first use (a positive number, or "all"),
// else every processor the process may run on. 1 means no worker threads.
int thread_pool_threads();

// Replaces the workers so that n threads share each batch (n >= 1, or 0 for
// all processors). No batch may be running.
void thread_pool_set_threads(int n);

// As thread_pool_set_threads, unless NITIDOR_THREADS gave the count: a
// program's own choice, which the user's setting overrides.
void thread_pool_suggest_threads(int n);

// The value of a thread count as NITIDOR_THREADS and --threads give it: a
// number from 1 to 1024, or "all" (0 then stands for all processors).
// Returns false for anything else.
bool thread_count_parse(const char *text, int *n);
