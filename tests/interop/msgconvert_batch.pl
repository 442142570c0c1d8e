#!/usr/bin/perl
# Converts many .msg files to MIME with Debian's Email::Outlook::Message, the module behind
# msgconvert, in one process: msgconvert itself stops at the first file it cannot convert
# and takes one output name only with --outfile. Each stdin line is "INPUT<TAB>OUTPUT";
# each gives one JSON line on stdout, in input order: whether it converted, the error, and
# the warnings the module printed. The converted message goes to OUTPUT.
use strict;
use warnings;
use Email::Outlook::Message;
use JSON::PP;

# Paths stay bytes, as the file system has them; results come back in input order.
binmode STDIN;
binmode STDOUT;
my $json = JSON::PP->new->canonical->ascii;

while (my $line = <STDIN>) {
  chomp $line;
  next if $line eq '';
  my ($input, $output) = split /\t/, $line, 2;
  my @warnings;
  local $SIG{__WARN__} = sub { push @warnings, join('', @_) };
  my %result = (ok => JSON::PP::true, error => undef);
  my $converted = eval {
    my $mail = Email::Outlook::Message->new($input)->to_email_mime;
    open(my $out, '>:raw', $output) or die "Can't open $output for writing: $!\n";
    print $out $mail->as_string;
    close $out or die "Can't write $output: $!\n";
    1;
  };
  if (!$converted) {
    $result{ok} = JSON::PP::false;
    $result{error} = "$@";
  }
  chomp @warnings;
  $result{warnings} = \@warnings;
  print $json->encode(\%result), "\n";
}
