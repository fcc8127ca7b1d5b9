-- A stocktake end under way.
--
-- An end writes the stock rows of its scope in batches of books, each a
-- short transaction of its own, so a till selling a book waits at most for
-- the batch that holds its row. Its first transaction takes the open
-- sheets and what they count, the count time and the sheets' number, keeps
-- them here and switches the mode row (SYS_CONFIG 'check') to 'ending':
-- from then on count sheets are refused, a begin and an undo too, and an
-- end called again (after a crash, a lost connection) goes on with the
-- batch recorded as next. Its last transaction books the sheets, switches
-- the mode off and empties these tables.

create table if not exists INV_CHECKRUN (
  END_DATE    timestamp(3) not null,  -- the count time of the whole end (its sheets' INVDATE)
  STORE_NO    varchar(10) not null,   -- its department
  FULL_END    boolean not null,
  LIB_NO      smallint,               -- a full end's warehouse; null: every one
  STOCK_SEQ   bigint not null,        -- the sheets' number, drawn before any batch's snapshots
  OP_NAME     varchar(50),
  SHEETS      text[] not null,        -- the open sheets it books
  BOUNDS      integer[] not null,     -- the last book of each batch but the last (the first
                                      -- from the lowest book, the last to the highest)
  BATCHES     integer not null,
  NEXT_BATCH  integer not null default 0
);

-- What the end writes besides its scope's rows, by (book, warehouse): each
-- counted row with its count (COUNTED), and for a full end each row of its
-- scope the documents name that had no stock row when the end began.
create table if not exists INV_CHECKRUNROW (
  BOOK_ID  integer not null,
  LIB_NO   integer not null,
  COUNTED  boolean not null,
  QTY      bigint,
  LINES    bigint,
  POS      text,
  DISCOUNT numeric,
  primary key (BOOK_ID, LIB_NO)
);
