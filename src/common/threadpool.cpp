#include "common/threadpool.h"
#include "common/fatal.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

namespace
{

struct Pool
{
  std::mutex lock;
  std::condition_variable work;      // a batch was queued, or the workers must stop
  std::condition_variable progress;  // a task finished, or a worker left a batch
  PoolBatch *first = nullptr;        // the queue of started batches
  PoolBatch *last = nullptr;
  bool stopping = false;
  int threads = 1;
  bool from_environment = false;  // NITIDOR_THREADS gave the count
  std::vector<std::thread> workers;
};

// Only the task the caller sleeps on wakes it: waking it for every task
// would cost the caller, which talks to the host, more than the tasks save.
// The caller publishes the task before it looks at it for the last time,
// and the worker marks it done before it looks for a sleeper: one of the two
// sees the other.
void task_finished(Pool *pool, PoolBatch *batch, int task)
{
  batch->done[task].store(true);
  if (batch->awaited.load() != task)
    return;
  // Taking the lock orders this wake-up after the caller's last look.
  {
    std::lock_guard<std::mutex> hold(pool->lock);
  }
  pool->progress.notify_all();
}

PoolBatch *first_open_batch(Pool *pool)
{
  for (PoolBatch *b = pool->first; b; b = b->later)
    if (b->next.load(std::memory_order_relaxed) < b->ntasks)
      return b;
  return nullptr;
}

void worker_main(Pool *pool)
{
  std::unique_lock<std::mutex> hold(pool->lock);
  for (;;)
    {
      PoolBatch *batch = first_open_batch(pool);
      if (!batch)
        {
          if (pool->stopping)
            return;
          pool->work.wait(hold);
          continue;
        }
      batch->users++;
      hold.unlock();
      for (;;)
        {
          const int task = batch->next.fetch_add(1);
          if (task >= batch->ntasks)
            break;
          batch->run(batch->data, task);
          task_finished(pool, batch, task);
        }
      hold.lock();
      batch->users--;
      pool->progress.notify_all();
    }
}

int processors() { return (int)g_get_num_processors(); }

void workers_start(Pool *pool, int threads)
{
  pool->threads = threads;
  for (int i = 1; i < threads; i++)
    pool->workers.emplace_back(worker_main, pool);
}

void workers_stop(Pool *pool)
{
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    NITIDOR_ASSERT (pool->first == nullptr);
    pool->stopping = true;
  }
  pool->work.notify_all();
  for (std::thread &worker : pool->workers)
    worker.join();
  pool->workers.clear();
  pool->stopping = false;
}

// Never destroyed: idle workers may still wait on it while the process exits.
Pool *pool_get()
{
  static Pool *const pool = [] {
    Pool *p = new Pool;
    int n = 0;
    const char *setting = g_getenv("NITIDOR_THREADS");
    p->from_environment = setting && thread_count_parse(setting, &n);
    if (!p->from_environment)
      n = 0;
    workers_start(p, n ? n : processors());
    return p;
  }();
  return pool;
}

}  // namespace

bool thread_count_parse(const char *text, int *n)
{
  if (!g_ascii_strcasecmp(text, "all"))
    {
      *n = 0;
      return true;
    }
  int value = 0;
  for (const char *c = text; *c; c++)
    {
      if (!g_ascii_isdigit(*c) || value > 1024)
        return false;
      value = value * 10 + (*c - '0');
    }
  if (value < 1 || value > 1024)
    return false;
  *n = value;
  return true;
}

int thread_pool_threads() { return pool_get()->threads; }

void thread_pool_set_threads(int n)
{
  Pool *pool = pool_get();
  workers_stop(pool);
  workers_start(pool, n ? n : processors());
}

void thread_pool_suggest_threads(int n)
{
  Pool *pool = pool_get();
  if (!pool->from_environment && pool->threads != (n ? n : processors()))
    thread_pool_set_threads(n);
}

namespace
{

void batch_start(PoolBatch *batch, void (*run)(void *data, int task), void *data, int ntasks,
                 bool first)
{
  Pool *pool = pool_get();
  batch->run = run;
  batch->data = data;
  batch->ntasks = ntasks;
  batch->next.store(0);
  batch->done.reset(new std::atomic<bool>[ntasks > 0 ? ntasks : 1]);
  for (int i = 0; i < ntasks; i++)
    batch->done[i].store(false, std::memory_order_relaxed);
  batch->awaited.store(-1);
  batch->waited = 0;
  batch->users = 0;
  batch->later = nullptr;
  // Alone, the caller runs every task itself.
  batch->queued = pool->threads > 1 && ntasks > 0;
  if (!batch->queued)
    return;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    if (first)
      {
        batch->later = pool->first;
        pool->first = batch;
        if (!pool->last)
          pool->last = batch;
      }
    else
      {
        if (pool->last)
          pool->last->later = batch;
        else
          pool->first = batch;
        pool->last = batch;
      }
  }
  // As many workers as there are tasks for.
  if (ntasks >= pool->threads - 1)
    pool->work.notify_all();
  else
    for (int i = 0; i < ntasks; i++)
      pool->work.notify_one();
}

}  // namespace

void pool_batch_start(PoolBatch *batch, void (*run)(void *data, int task), void *data, int ntasks)
{
  batch_start(batch, run, data, ntasks, false);
}

void pool_run_first(void (*run)(void *data, int task), void *data, int ntasks)
{
  PoolBatch batch;
  batch_start(&batch, run, data, ntasks, true);
  pool_batch_wait(&batch, ntasks);
  pool_batch_finish(&batch);
}

void pool_batch_wait(PoolBatch *batch, int end)
{
  Pool *pool = pool_get();
  if (end > batch->ntasks)
    end = batch->ntasks;
  for (;;)
    {
      int task = batch->next.load();
      while (task < end)
        if (batch->next.compare_exchange_weak(task, task + 1))
          {
            batch->run(batch->data, task);
            batch->done[task].store(true, std::memory_order_relaxed);
            task = batch->next.load();
          }
      while (batch->waited < end && batch->done[batch->waited].load())
        batch->waited++;
      if (batch->waited >= end)
        return;
      std::unique_lock<std::mutex> hold(pool->lock);
      batch->awaited.store(batch->waited);
      pool->progress.wait(hold, [batch] { return batch->done[batch->waited].load(); });
      batch->awaited.store(-1);
    }
}

void pool_batch_finish(PoolBatch *batch)
{
  batch->next.store(batch->ntasks);
  if (!batch->queued)
    return;
  Pool *pool = pool_get();
  std::unique_lock<std::mutex> hold(pool->lock);
  pool->progress.wait(hold, [batch] { return batch->users == 0; });
  PoolBatch **link = &pool->first;
  PoolBatch *before = nullptr;
  while (*link != batch)
    {
      before = *link;
      link = &(*link)->later;
    }
  *link = batch->later;
  if (pool->last == batch)
    pool->last = before;
  batch->queued = false;
}
