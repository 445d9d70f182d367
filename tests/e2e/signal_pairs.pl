#!/usr/bin/env perl
# Two stop signals close together, at random moments of a run: no
# temporary file is left, and the run ends by a stop signal: the first,
# unless both are pending before the program runs again (it may be in a
# long system call, such as the rename that replaces a document), where
# the system takes them in the order of their numbers.
#   signal_pairs.pl PROGRAM ROOT WORK_DIR RUNS [CPU_LIST]
# Each pair of signals and each gap between them (0, 1 and 3 ms) gets RUNS
# runs of PROGRAM on ROOT, under taskset -c CPU_LIST where given. Prints a
# line per failure and a summary; exits 1 on any failure.
use strict;
use warnings;
use POSIX qw(:sys_wait_h setsid);
use Time::HiRes qw(time sleep);

my ($program, $root, $work, $runs, $cpus) = @ARGV;
die "usage: signal_pairs.pl PROGRAM ROOT WORK_DIR RUNS [CPU_LIST]\n" unless defined $runs;
my @pairs = (['INT', 'HUP'], ['HUP', 'TERM'], ['TERM', 'INT'], ['INT', 'INT']);
my @gaps = (0, 0.001, 0.003);
my %number = (INT => 2, HUP => 1, TERM => 15);
srand(20270104);

sub start {
  my ($app) = @_;
  my $pid = fork() // die "fork: $!";
  if ($pid == 0) {
    $ENV{XDG_DATA_HOME} = $app;
    # A background job of a script starts with INT ignored; undo that.
    $SIG{$_} = 'DEFAULT' for qw(INT TERM HUP);
    open STDOUT, '>', '/dev/null';
    open STDERR, '>', '/dev/null';
    my @command = ($program, $root);
    unshift @command, 'taskset', '-c', $cpus if defined $cpus;
    exec @command or POSIX::_exit(127);
  }
  return $pid;
}

sub temporary_files {
  my ($app) = @_;
  opendir(my $dir, $app) or return ();
  return grep { /\.tmp$/ } readdir $dir;
}

# How long a whole run takes: the moments are drawn within it.
my $whole_app = "$work/whole";
my $began = time;
waitpid(start($whole_app), 0);
my $whole = time - $began;

my ($failures, $stopped, $by_second, $done) = (0, 0, 0, 0);
for my $pair (@pairs) {
  my ($first, $second) = @$pair;
  for my $gap (@gaps) {
    for my $run (1 .. $runs) {
      my $app = "$work/$first-$second-$gap-$run";
      system('rm', '-rf', $app);
      system('cp', '-r', $whole_app, $app);
      my $pid = start($app);
      sleep(rand($whole));
      kill $first, $pid;
      sleep($gap) if $gap > 0;
      kill $second, $pid;
      waitpid($pid, 0);
      my $status = $?;
      my @left = temporary_files($app);
      my $name = "$first then $second after ${gap}s, run $run";
      if (WIFEXITED($status) && WEXITSTATUS($status) == 0) {
        ++$done;  # finished before the first signal
      } elsif (!WIFSIGNALED($status) ||
               (WTERMSIG($status) != $number{$first} && WTERMSIG($status) != $number{$second})) {
        print "FAIL $name: ended by ", (WIFSIGNALED($status) ? 'signal ' . WTERMSIG($status)
                                                            : 'status ' . WEXITSTATUS($status)), "\n";
        ++$failures;
      } else {
        ++$stopped;
        ++$by_second if WTERMSIG($status) != $number{$first};
      }
      if (@left) {
        print "FAIL $name: left @left\n";
        ++$failures;
      }
      system('rm', '-rf', $app) unless @left;
    }
  }
}
print "signal pairs: $stopped stopped ($by_second by the second signal), $done finished first, ",
  "$failures failures\n";
exit($failures ? 1 : 0);
